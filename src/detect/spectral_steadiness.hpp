#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quorvane::detect {

// How much a frame's spectrum still looks like the one 100 ms before it, 0 … 1 whatever the
// level, in two ways: the cosine of the two magnitude spectra (the envelope), and the cosine of
// what stands above the bins a little way off on either side (the partials). Held notes and a
// chime's decaying partials keep their bins for hundreds of milliseconds; a voice moves its pitch
// and formants from one syllable to the next, so its harmonics have left their bins a few frames
// later, even where a slow talker holds the envelope of a vowel still.
class SpectralSteadiness {
  public:
    static constexpr std::size_t kLagFrames = 5;
    static constexpr std::size_t kSide = 3;  // bins: past the main lobe of a partial

    struct Likeness {
        double envelope = 0;
        double partials = 0;
    };

    // `side`: how many bins away the neighbours of a partial lie, past its window's main lobe.
    explicit SpectralSteadiness(std::size_t bins, std::size_t side = kSide);

    // Takes the newest frame's power spectrum (as many bins as given at construction) and returns
    // its likeness to the frame kLagFrames before; 0 until that frame exists or when either is
    // empty.
    Likeness push(std::span<const double> power);

  private:
    struct Ring {
        std::vector<double> values;  // kLagFrames + 1 spectra
        std::vector<double> norms;
    };
    [[nodiscard]] double likeness(const Ring& ring, std::size_t now, std::size_t then) const;

    std::size_t bins_;
    std::size_t side_;
    Ring envelope_;
    Ring partials_;
    std::size_t next_ = 0;
    std::size_t seen_ = 0;
};

}  // namespace quorvane::detect
