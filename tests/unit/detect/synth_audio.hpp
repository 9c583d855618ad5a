#pragma once

// Synthetic call audio for the detector tests: whole frames of silence, a steady sine on a chosen
// FFT bin, or white noise, pushed straight into a Detector.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "detect/detector.hpp"

namespace quorvane::detect::testing {

// Deterministic white noise, the same on every platform.
class NoiseSource {
  public:
    explicit NoiseSource(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : state_(seed | 1) {}

    // Uniform in [−1, 1).
    double next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t x = state_ * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(x >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    }

  private:
    std::uint64_t state_;
};

inline double amplitudeOf(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}

class Feeder {
  public:
    explicit Feeder(Detector& d, std::uint64_t seed = 1) : d_(d), noise_(seed) {}

    void silence(int frames) { push(std::vector<float>(samples(frames), 0.0f)); }

    // A sine at the centre frequency of `bin`, continuous in phase across calls, `dbfs` RMS.
    void tone(int frames, int bin, double dbfs = -20.0) {
        const double hz = static_cast<double>(bin) * d_.config().SampleRate / d_.fftN();
        const double peak = amplitudeOf(dbfs) * std::numbers::sqrt2;
        const double step = 2.0 * std::numbers::pi * hz / d_.config().SampleRate;
        std::vector<float> out(samples(frames));
        for (float& s : out) {
            s = static_cast<float>(peak * std::sin(phase_));
            phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);
        }
        push(out);
    }

    // White noise of `dbfs` RMS: loud and not tonal, so it classifies as voice.
    void noise(int frames, double dbfs = -20.0) {
        const double peak = amplitudeOf(dbfs) * std::sqrt(3.0);
        std::vector<float> out(samples(frames));
        for (float& s : out) {
            s = static_cast<float>(peak * noise_.next());
        }
        push(out);
    }

  private:
    std::size_t samples(int frames) const {
        return static_cast<std::size_t>(frames) * static_cast<std::size_t>(d_.frameLen());
    }
    void push(const std::vector<float>& out) { d_.Push(out); }

    Detector& d_;
    NoiseSource noise_;
    double phase_ = 0.0;
};

}  // namespace quorvane::detect::testing
