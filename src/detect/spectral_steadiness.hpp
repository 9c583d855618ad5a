#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quorvane::detect {

// How much a frame's spectrum still looks like the one 100 ms before it: the cosine of the two
// magnitude spectra, 0 … 1, whatever the level. Held notes and a chime's decaying partials keep
// their bins for hundreds of milliseconds; a voice moves its pitch and formants from one syllable
// to the next, so its harmonics have left their bins a few frames later.
class SpectralSteadiness {
  public:
    static constexpr std::size_t kLagFrames = 5;

    explicit SpectralSteadiness(std::size_t bins);

    // Takes the newest frame's power spectrum (as many bins as given at construction) and returns
    // its likeness to the frame kLagFrames before; 0 until that frame exists or when either is
    // empty.
    double push(std::span<const double> power);

  private:
    std::size_t bins_;
    std::vector<double> magnitudes_;  // kLagFrames + 1 spectra, a ring
    std::vector<double> norms_;
    std::size_t next_ = 0;
    std::size_t seen_ = 0;
};

}  // namespace quorvane::detect
