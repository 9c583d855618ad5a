/*
 * Turns a captured packet of interleaved samples into one float per frame. The mix format is first
 * reduced to a small layout; toMono uses that layout to choose a sample reader and hands it to the
 * shared averaging loop. No state is kept between packets, and the caller owns the output vector.
 */
#include "app/audio/mono_mix.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane {
namespace {

// Packet data carries no alignment promise; memcpy reads any width safely.
template <class T>
T sampleAt(const std::byte* data, std::size_t index) {
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return value;
}

// Writes by index, so out must already hold packet.frames elements, and channels must not be zero.
// With two channels, frame 3 averages samples 6 and 7.
template <class T, class ToFloat>
void averageChannels(const CapturePacket& packet, std::uint16_t channels, ToFloat toFloat,
                     std::vector<float>& out) {
    const auto divisor = static_cast<float>(channels);
    for (std::uint32_t frame = 0; frame < packet.frames; ++frame) {
        float sum = 0;
        const std::size_t first = static_cast<std::size_t>(frame) * channels;
        for (std::uint16_t c = 0; c < channels; ++c) {
            sum += toFloat(sampleAt<T>(packet.data, first + c));
        }
        out[frame] = sum / divisor;
    }
}

}  // namespace

SampleLayout sampleLayout(const MixFormat& format) {
    const bool isFloat = format.formatTag == kWaveFormatIeeeFloat ||
                         (format.formatTag == kWaveFormatExtensible && format.bitsPerSample == 32);
    return {isFloat, format.channels, format.bitsPerSample};
}

void toMono(const CapturePacket& packet, const SampleLayout& layout, std::vector<float>& out) {
    out.resize(packet.frames);
    // A format without channels would divide by zero and feed NaN to the analysis.
    if ((packet.flags & kPacketSilent) != 0 || packet.data == nullptr || layout.channels == 0) {
        std::ranges::fill(out, 0.0f);
        return;
    }
    if (layout.isFloat && layout.bitsPerSample == 32) {
        averageChannels<float>(
            packet, layout.channels, [](float v) { return v; }, out);
    } else if (layout.bitsPerSample == 16) {
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        averageChannels<std::int16_t>(
            packet, layout.channels,
            [](std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }, out);
    } else if (layout.bitsPerSample == 32) {
        averageChannels<std::int32_t>(
            packet, layout.channels,
            [](std::int32_t v) {
                // The division is done in double because a float cannot hold 2147483647 exactly;
                // only the result is narrowed.
                return static_cast<float>(static_cast<double>(v) / 2147483647.0);
            },
            out);
    } else {
        std::ranges::fill(out, 0.0f);
    }
}

}  // namespace quorvane
