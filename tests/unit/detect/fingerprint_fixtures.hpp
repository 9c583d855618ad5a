#pragma once

// Fingerprints for the matching and verdict tests: copies of the live history, and random frames
// that correlate with nothing.

#include <string>
#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/synth_audio.hpp"

namespace quorvane::detect::testing {

inline std::vector<float> toFrame(const Bands& bands) {
    return {bands.begin(), bands.end()};
}

// The newest `frames` band vectors of the detector's history, oldest first.
inline std::vector<std::vector<float>> tailFrames(const Detector& d, std::size_t frames) {
    std::vector<std::vector<float>> out;
    const auto bands = d.history().bands().last(frames);
    for (const Bands& b : bands) {
        out.push_back(toFrame(b));
    }
    return out;
}

// Frames of values spread like real band energies (−9 … 2) with no structure.
inline std::vector<std::vector<float>> randomFrames(std::size_t frames, std::uint64_t seed) {
    NoiseSource noise(seed);
    std::vector<std::vector<float>> out(frames, std::vector<float>(kBandCount));
    for (auto& frame : out) {
        for (float& v : frame) {
            v = static_cast<float>(-3.5 + 5.5 * noise.next());
        }
    }
    return out;
}

// `frames` with small random disturbances: correlates highly, but below 1, with the original.
inline std::vector<std::vector<float>> disturbed(std::vector<std::vector<float>> frames,
                                                 double amount, std::uint64_t seed) {
    NoiseSource noise(seed);
    for (auto& frame : frames) {
        for (float& v : frame) {
            v += static_cast<float>(amount * noise.next());
        }
    }
    return frames;
}

}  // namespace quorvane::detect::testing
