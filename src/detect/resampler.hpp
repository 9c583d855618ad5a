#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quorvane::detect {

// Changes the rate of a sound by a ratio of whole numbers through a windowed-sinc low-pass,
// computing only the output samples: one set of taps for each place where an output sample can
// fall between two input samples (20 at 44.1 → 2 kHz, one at 48 → 2 kHz). At most kMaxPlaces
// sets are kept; an odd rate with more rounds an output's place to the nearest of them.
class Resampler {
  public:
    static constexpr std::size_t kMaxPlaces = 64;
    static constexpr double kStopbandDb = 40.0;

    // Frequencies up to `passHz` pass; what would fold onto them at the lower of the two rates
    // is kStopbandDb down.
    Resampler(int fromRate, int toRate, double passHz);

    // Takes the next input samples and returns the output samples they complete. The output
    // lags the input by half the filter's length (2.8 ms from 48 to 2 kHz).
    std::span<const double> push(std::span<const float> samples);

    [[nodiscard]] std::size_t taps() const { return 2 * half_; }

  private:
    std::size_t half_ = 1;    // taps on either side of an output sample
    std::size_t places_ = 1;  // sets of taps
    std::size_t up_ = 1;      // an output sample every down_ / up_ input samples
    std::size_t down_ = 1;
    std::vector<double> taps_;   // places_ sets of 2·half_ taps
    std::vector<double> input_;  // the input from half_ before the next output's place on
    std::size_t position_ = 0;   // the next output's place in input_, in 1 / up_ samples
    std::vector<double> output_;
};

}  // namespace quorvane::detect
