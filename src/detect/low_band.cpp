/*
 * Turns incoming audio into the power of a low-frequency band and a measure of how strongly its
 * wave repeats. Each push resamples into a ring, windows and transforms the ring, then transforms
 * the band's power for the autocorrelation. Both transforms share samples_, re_ and im_, so the
 * power is taken out before the second runs.
 */
#include "detect/low_band.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::detect {
namespace {

// Periods of a voice's pitch at kRate: 2.5 ms (400 Hz) to 12.5 ms (80 Hz).
constexpr std::size_t kShortestPeriod = 5;
constexpr std::size_t kLongestPeriod = 25;

}  // namespace

LowBandSpectrum::LowBandSpectrum(int sampleRate)
    : resampler_(sampleRate, static_cast<int>(kRate), kHighHz),
      history_(kWindow, 0.0),
      window_(kWindow),
      fft_(kFftSize),
      samples_(kFftSize, 0.0),
      re_(fft_.bins(), 0.0),
      im_(fft_.bins(), 0.0),
      power_(bins(), 0.0),
      windowLags_(kLongestPeriod + 1, 0.0) {
    for (std::size_t i = 0; i < kWindow; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(kWindow - 1));
    }
    for (std::size_t lag = 0; lag <= kLongestPeriod; ++lag) {
        for (std::size_t i = 0; i + lag < kWindow; ++i) {
            windowLags_[lag] += window_[i] * window_[i + lag];
        }
    }
    // Copied first, because the loop's first step turns windowLags_[0] itself into 1.
    const double unshifted = windowLags_[0];
    for (double& lag : windowLags_) {
        lag /= unshifted;
    }
}

std::span<const double> LowBandSpectrum::push(std::span<const float> samples) {
    for (const double sample : resampler_.push(samples)) {
        history_[next_] = sample;
        next_ = (next_ + 1) % kWindow;
    }
    for (std::size_t i = 0; i < kWindow; ++i) {
        samples_[i] = history_[(next_ + i) % kWindow] * window_[i];
    }
    // The previous call's second transform left band power here up to index 204, past the 128
    // windowed values.
    std::fill(samples_.begin() + kWindow, samples_.end(), 0.0);
    fft_.forward(samples_, re_, im_);
    // 100 · 512 / 2000 = 25.6 truncates to bin 25, as in bins(), so power_ covers bins 25 to 204.
    const auto from = static_cast<std::size_t>(kLowHz * kFftSize / kRate);
    for (std::size_t k = 0; k < power_.size(); ++k) {
        power_[k] = re_[from + k] * re_[from + k] + im_[from + k] * im_[from + k];
    }

    // The band's autocorrelation is the transform of its power (real and even): the real parts.
    std::ranges::fill(samples_, 0.0);
    std::ranges::copy(power_, samples_.begin() + static_cast<std::ptrdiff_t>(from));
    fft_.forward(samples_, re_, im_);
    periodicity_ = 0.0;
    if (re_[0] > 0.0) {
        for (std::size_t lag = kShortestPeriod; lag <= kLongestPeriod; ++lag) {
            // The window's taper shrinks longer lags even for a perfect repeat; dividing by its
            // own lag undoes that but can overshoot 1, hence the cap after the loop.
            periodicity_ = std::max(periodicity_, re_[lag] / re_[0] / windowLags_[lag]);
        }
    }
    periodicity_ = std::min(periodicity_, 1.0);
    return power_;
}

}  // namespace quorvane::detect
