#pragma once

// Audio for the standard rules' tests, which plain sines and steady noise cannot tell apart: a
// vowel (one pitch with its harmonics), the ringing tone's modulated line, and a babble of
// changing vowels that rises and falls in syllables like speech.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/synth_audio.hpp"

namespace quorvane::detect::testing {

struct Partial {
    double hz;
    double gain;  // amplitude relative to the first partial
};

// `frames` whole frames of the sum of `partials`, scaled to `dbfs` RMS, with white noise of
// `noiseDbfs` RMS added (none when it is below −200), `am` Hz of full amplitude modulation
// (none when 0).
inline std::vector<float> partials(const Detector& d, int frames, std::span<const Partial> parts,
                                   double dbfs, double noiseDbfs = -240, double am = 0,
                                   std::uint64_t seed = 7) {
    const int rate = d.config().SampleRate;
    const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(d.frameLen());
    double meanSquare = 0;
    for (const Partial& p : parts) {
        meanSquare += p.gain * p.gain / 2.0;
    }
    if (am > 0) {
        meanSquare *= 3.0 / 8.0;  // (1 + sin)/2 squared averages 3/8
    }
    const double scale = amplitudeOf(dbfs) / std::sqrt(meanSquare);
    NoiseSource noise(seed);
    const double noisePeak = amplitudeOf(noiseDbfs) * std::sqrt(3.0);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double s = 0;
        for (const Partial& p : parts) {
            s += p.gain * std::sin(2.0 * std::numbers::pi * p.hz * t);
        }
        if (am > 0) {
            s *= (1.0 + std::sin(2.0 * std::numbers::pi * am * t)) / 2.0;
        }
        out[i] = static_cast<float>(scale * s + (noiseDbfs > -200 ? noisePeak * noise.next() : 0));
    }
    return out;
}

// Speech-like babble: every 100 ms a new vowel (a pitch of 110–250 Hz and harmonics shaped by
// two formants picked at random), 160 ms syllables that swell and fade, at their peak 20 dB above
// the 90 ms between them. The same
// seed gives the same babble, so a recording of it can be replayed.
inline std::vector<float> babble(int rate, double seconds, double dbfs, std::uint64_t seed) {
    NoiseSource pick(seed);
    const auto uniform = [&](double lo, double hi) {
        return lo + (pick.next() + 1.0) / 2.0 * (hi - lo);
    };
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(n);
    const std::size_t vowel = static_cast<std::size_t>(rate / 10);
    std::vector<double> gains(30);
    double f0 = 150;
    std::vector<double> phase(30, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % vowel == 0) {
            f0 = uniform(110, 250);
            const double f1 = uniform(300, 900);
            const double f2 = uniform(1000, 2600);
            for (std::size_t h = 0; h < gains.size(); ++h) {
                const double hz = f0 * static_cast<double>(h + 1);
                const auto peak = [&](double f, double width) {
                    return std::exp(-(hz - f) * (hz - f) / (2 * width * width));
                };
                gains[h] = hz < 3400 ? 0.05 + peak(f1, 120) + 0.6 * peak(f2, 200) : 0;
            }
        }
        double s = 0;
        for (std::size_t h = 0; h < gains.size(); ++h) {
            phase[h] += 2.0 * std::numbers::pi * f0 * static_cast<double>(h + 1) / rate;
            s += gains[h] * std::sin(phase[h]);
        }
        const std::size_t syllable = static_cast<std::size_t>(rate * 16 / 100);
        const std::size_t at = i % static_cast<std::size_t>(rate / 4);
        // A syllable swells and fades, from 10 dB below its peak at either end.
        const double swell = 0.3 + 0.7 * std::sin(std::numbers::pi * static_cast<double>(at) /
                                                  static_cast<double>(syllable));
        out[i] = static_cast<float>(s * (at >= syllable ? 0.1 : swell));
    }
    // Level the syllables to `dbfs` RMS.
    double sum = 0;
    std::size_t loud = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % static_cast<std::size_t>(rate / 4) < static_cast<std::size_t>(rate * 16 / 100)) {
            sum += static_cast<double>(out[i]) * out[i];
            ++loud;
        }
    }
    const double gain =
        loud > 0 && sum > 0 ? amplitudeOf(dbfs) / std::sqrt(sum / static_cast<double>(loud)) : 0;
    for (float& s : out) {
        s = static_cast<float>(s * gain);
    }
    return out;
}

}  // namespace quorvane::detect::testing
