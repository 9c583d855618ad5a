#include "detect/low_band.hpp"

#include <cmath>
#include <numbers>

namespace quorvane::detect {

LowBandSpectrum::LowBandSpectrum(int sampleRate)
    : resampler_(sampleRate, static_cast<int>(kRate), kHighHz),
      history_(kWindow, 0.0),
      window_(kWindow),
      fft_(kFftSize),
      samples_(kFftSize, 0.0),
      re_(fft_.bins(), 0.0),
      im_(fft_.bins(), 0.0),
      power_(bins(), 0.0) {
    for (std::size_t i = 0; i < kWindow; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(kWindow - 1));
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
    fft_.forward(samples_, re_, im_);
    const auto from = static_cast<std::size_t>(kLowHz * kFftSize / kRate);
    for (std::size_t k = 0; k < power_.size(); ++k) {
        power_[k] = re_[from + k] * re_[from + k] + im_[from + k] * im_[from + k];
    }
    return power_;
}

}  // namespace quorvane::detect
