#pragma once

// Deterministic inputs for the detector benchmarks: speech-like audio and fingerprints whose
// values are spread like real band energies, drawn from the detector tests' noise source.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/synth_audio.hpp"

namespace quorvane::detect::bench {

using Noise = testing::NoiseSource;

// White noise whose loudness swells and fades like syllables (about 4 per second) over a faint
// floor: loud frames analyse as voice, the troughs as silence.
inline std::vector<float> speechLike(int rate, double seconds, std::uint64_t seed = 7) {
    Noise noise(seed);
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = 0.02 + 0.3 * std::pow(std::sin(std::numbers::pi * 4.0 * t), 2);
        out[i] = static_cast<float>(envelope * noise.next());
    }
    return out;
}

// A detector whose 15 s history is full of speech-like audio: the newest window is voice.
inline Detector fullDetector(int rate = 48000) {
    Config cfg = DefaultConfig();
    cfg.SampleRate = rate;
    Detector d(cfg);
    d.Push(speechLike(rate, 16.0));
    return d;
}

// Whether the newest 1.5 s of the detector's history is at least half voice, so that
// MatchFingerprints really compares it rather than returning at once.
inline bool windowIsVoice(const Detector& d) {
    const auto width = static_cast<std::size_t>(d.config().FPWindowSec * 50);
    return d.history().size() >= width && 2 * d.history().voiceInNewest(width) >= width;
}

// `count` fingerprints of `frames` frames each, values −9 … 2 with no structure.
inline std::vector<Fingerprint> randomFingerprints(std::size_t count, std::size_t frames,
                                                   std::uint64_t seed = 99) {
    Noise noise(seed);
    std::vector<Fingerprint> out;
    for (std::size_t k = 0; k < count; ++k) {
        Fingerprint fp{.Name = "案内", .Frames = {}};
        fp.Name += std::to_string(k);
        fp.Frames.assign(frames, std::vector<float>(kBandCount));
        for (auto& frame : fp.Frames) {
            for (float& v : frame) {
                v = static_cast<float>(-3.5 + 5.5 * noise.next());
            }
        }
        out.push_back(std::move(fp));
    }
    return out;
}

}  // namespace quorvane::detect::bench
