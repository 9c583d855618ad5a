#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio.hpp"

namespace quorvane {

// How the samples of a packet are stored, from the device's mix format.
struct SampleLayout {
    bool isFloat = false;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
};

// 32-bit samples are floats for the float tag, and for the extensible tag without looking at
// its sub-format: shared-mode mix formats are float in practice.
[[nodiscard]] SampleLayout sampleLayout(const MixFormat& format);

// Replaces out with the packet as mono samples (the average of the channels). Silent packets,
// packets without data and sample widths other than float32, int16 and int32 give zeros.
void toMono(const CapturePacket& packet, const SampleLayout& layout, std::vector<float>& out);

}  // namespace quorvane
