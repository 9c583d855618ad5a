#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "detect/fft.hpp"

namespace quorvane::detect {

// The spectrum of the newest 64 ms below 800 Hz, fine enough (3.9 Hz a bin) to resolve the
// first harmonics of a voice or a melody. The 20 ms frames of the main analysis give 30–50 Hz a
// bin, which blurs a voice's gliding pitch into the same bins as a held note. The sound is
// low-passed and taken down to 2 kHz first, so the longer window costs a 512-point transform at
// any input rate.
class LowBandSpectrum {
  public:
    static constexpr double kRate = 2000.0;
    static constexpr std::size_t kWindow = 128;  // 64 ms at kRate
    static constexpr std::size_t kFftSize = 512;
    static constexpr double kLowHz = 100.0;
    static constexpr double kHighHz = 800.0;
    // Bins from a partial to its neighbours, past the main lobe of the Hann window: two bins of
    // the window's own length, kFftSize / kWindow of ours each.
    static constexpr std::size_t kPartialSide = 2 * kFftSize / kWindow;

    explicit LowBandSpectrum(int sampleRate);

    [[nodiscard]] static constexpr std::size_t bins() {
        return static_cast<std::size_t>(kHighHz * kFftSize / kRate) -
               static_cast<std::size_t>(kLowHz * kFftSize / kRate) + 1;
    }

    // Takes the newest samples at the input rate and returns the power of the bins from kLowHz
    // to kHighHz over the newest kWindow samples at kRate (silence before the first).
    std::span<const double> push(std::span<const float> samples);

  private:
    // One section of the anti-alias low-pass, transposed direct form II.
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double process(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    std::array<Biquad, 3> lowPass_{};
    double step_ = 1.0;   // input samples per output sample
    double phase_ = 0.0;  // input samples until the next output sample
    double previous_ = 0.0;
    std::vector<double> history_;  // kWindow samples at kRate, a ring
    std::size_t next_ = 0;
    std::vector<double> window_;
    FftPlan fft_;
    std::vector<double> re_;
    std::vector<double> im_;
    std::vector<double> power_;
};

}  // namespace quorvane::detect
