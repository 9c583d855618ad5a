#pragma once

// Music and notification chimes for the standard rules' tests: a chord progression plucked on
// every beat, a chime of two decaying partials, and a call line to lay them out on, with the
// faint hiss every real line has (the detector measures sound against the line's floor).

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "unit/detect/synth_audio.hpp"

namespace quorvane::detect::testing {

inline constexpr int kMusicRate = 48000;

inline void levelTo(std::vector<float>& audio, double dbfs) {
    double sum = 0;
    for (const float s : audio) {
        sum += static_cast<double>(s) * s;
    }
    if (audio.empty() || sum <= 0) {
        return;
    }
    const double gain = amplitudeOf(dbfs) / std::sqrt(sum / static_cast<double>(audio.size()));
    for (float& s : audio) {
        s = static_cast<float>(s * gain);
    }
}

// C, G, Am, F, half a second each, every note with harmonics up to 3.4 kHz falling as 1/h; each
// quarter-second beat plucks the chord, which then fades to a fifth of its level. `dbfs` RMS.
inline std::vector<float> chordProgression(double seconds, double dbfs) {
    static constexpr double kChords[4][3] = {{261.63, 329.63, 392.00},
                                             {196.00, 246.94, 293.66},
                                             {220.00, 261.63, 329.63},
                                             {174.61, 220.00, 261.63}};
    const auto n = static_cast<std::size_t>(seconds * kMusicRate);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kMusicRate;
        const auto& chord = kChords[static_cast<std::size_t>(t / 0.5) % 4];
        double s = 0;
        for (const double f0 : chord) {
            for (int h = 1; f0 * h < 3400; ++h) {
                s += std::sin(2.0 * std::numbers::pi * f0 * h * t) / h;
            }
        }
        const double beat = std::fmod(t, 0.25);
        out[i] = static_cast<float>(s * (0.2 + 0.8 * std::exp(-beat / 0.06)));
    }
    levelTo(out, dbfs);
    return out;
}

// A desktop notification: G6 and C7 struck together, dying away over `seconds`; `dbfs` is the
// RMS of its first 100 ms.
inline std::vector<float> chime(double seconds, double dbfs) {
    const auto n = static_cast<std::size_t>(seconds * kMusicRate);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kMusicRate;
        out[i] = static_cast<float>(std::exp(-t / 0.35) *
                                    (std::sin(2.0 * std::numbers::pi * 1568.0 * t) +
                                     0.8 * std::sin(2.0 * std::numbers::pi * 2093.0 * t)));
    }
    const std::size_t head = kMusicRate / 10;
    double sum = 0;
    for (std::size_t i = 0; i < head && i < n; ++i) {
        sum += static_cast<double>(out[i]) * out[i];
    }
    const double gain =
        sum > 0 ? amplitudeOf(dbfs) / std::sqrt(sum / static_cast<double>(head)) : 0;
    for (float& s : out) {
        s = static_cast<float>(s * gain);
    }
    return out;
}

// A call's sound, laid out piece by piece at 48000 Hz; `take` adds the line's hiss.
class Line {
  public:
    Line& quiet(double seconds) {
        audio_.resize(audio_.size() + static_cast<std::size_t>(seconds * kMusicRate), 0.0F);
        return *this;
    }
    // The ringing tone's burst: 421.875 Hz (bin 9 at 48000 Hz), −20 dBFS.
    Line& ring(double seconds = 1.0) {
        const auto n = static_cast<std::size_t>(seconds * kMusicRate);
        const double peak = amplitudeOf(-20.0) * std::numbers::sqrt2;
        for (std::size_t i = 0; i < n; ++i) {
            audio_.push_back(
                static_cast<float>(peak * std::sin(2.0 * std::numbers::pi * 421.875 *
                                                   static_cast<double>(i) / kMusicRate)));
        }
        return *this;
    }
    Line& add(const std::vector<float>& sound) {
        audio_.insert(audio_.end(), sound.begin(), sound.end());
        return *this;
    }
    // The whole line with hiss at −60 dBFS.
    [[nodiscard]] std::vector<float> take(std::uint64_t seed = 3) const {
        std::vector<float> out = audio_;
        NoiseSource noise(seed);
        const double peak = amplitudeOf(-60.0) * std::sqrt(3.0);
        for (float& s : out) {
            s = static_cast<float>(s + peak * noise.next());
        }
        return out;
    }

  private:
    std::vector<float> audio_;
};

// `over` laid on `under` from its start, `under` lowered by `gainDb`.
inline std::vector<float> mixed(std::vector<float> over, const std::vector<float>& under,
                                double gainDb) {
    const double gain = amplitudeOf(gainDb);
    for (std::size_t i = 0; i < over.size() && i < under.size(); ++i) {
        over[i] = static_cast<float>(over[i] + gain * under[i]);
    }
    return over;
}

}  // namespace quorvane::detect::testing
