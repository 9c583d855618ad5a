#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "detect/fft.hpp"
#include "detect/resampler.hpp"

namespace quorvane::detect {

// The spectrum of the newest 64 ms below 800 Hz, fine enough (3.9 Hz a bin) to resolve the
// first harmonics of a voice or a melody. The 20 ms frames of the main analysis give 30–50 Hz a
// bin, which blurs a voice's gliding pitch into the same bins as a held note. The sound is
// low-passed and taken down to 2 kHz first, computing only the 40 samples a frame there, so the
// longer window costs a real 512-point transform at any input rate.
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

    // How periodic the newest window is at a voice's pitch (80–400 Hz), 0 … 1: the highest peak
    // of the band's autocorrelation at those periods, relative to no delay and corrected for the
    // window. A voiced syllable or a note repeats its wave; a rustle or a crumple does not.
    [[nodiscard]] double periodicity() const { return periodicity_; }

  private:
    Resampler resampler_;
    std::vector<double> history_;  // kWindow samples at kRate, a ring
    std::size_t next_ = 0;
    std::vector<double> window_;
    RealFftPlan fft_;
    std::vector<double> samples_;  // the input of either transform, kFftSize values
    std::vector<double> re_;
    std::vector<double> im_;
    std::vector<double> power_;
    std::vector<double> windowLags_;  // the window's own autocorrelation, relative to no delay
    double periodicity_ = 0.0;
};

}  // namespace quorvane::detect
