#include "detect/low_band.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::detect {
namespace {

// A sixth-order Butterworth low-pass: at 1.2 kHz, what would fold onto 800 Hz at 2 kHz, it is
// down 21 dB, and a voice's energy there is already lower than in its first harmonics.
constexpr double kCutoffHz = 800.0;

}  // namespace

LowBandSpectrum::LowBandSpectrum(int sampleRate)
    : history_(kWindow, 0.0),
      window_(kWindow),
      fft_(kFftSize),
      re_(kFftSize, 0.0),
      im_(kFftSize, 0.0),
      power_(bins(), 0.0) {
    const double rate = std::max(sampleRate, 1);
    step_ = rate / kRate;
    // Below 2 kHz input the band is taken as it comes: nothing above it can fold.
    const double cutoff = std::min(kCutoffHz, 0.45 * rate);
    const double k = std::tan(std::numbers::pi * cutoff / rate);
    for (std::size_t s = 0; s < lowPass_.size(); ++s) {
        // Pole pairs of the Butterworth prototype at angles 15°, 45° and 75° from the real axis.
        const double angle = std::numbers::pi * (2.0 * static_cast<double>(s) + 1.0) / 12.0;
        const double q = 1.0 / (2.0 * std::cos(angle));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        Biquad& b = lowPass_[s];
        b.b0 = k * k * norm;
        b.b1 = 2.0 * b.b0;
        b.b2 = b.b0;
        b.a1 = 2.0 * (k * k - 1.0) * norm;
        b.a2 = (1.0 - k / q + k * k) * norm;
    }
    for (std::size_t i = 0; i < kWindow; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(kWindow - 1));
    }
}

std::span<const double> LowBandSpectrum::push(std::span<const float> samples) {
    for (const float sample : samples) {
        double y = sample;
        for (Biquad& section : lowPass_) {
            y = section.process(y);
        }
        // Output samples fall between input samples; the low-passed sound is smooth enough there
        // for a straight line between its neighbours.
        phase_ -= 1.0;
        while (phase_ < 0.0) {
            const double between = 1.0 + phase_;  // 0 at the previous sample, 1 at this one
            history_[next_] = previous_ + between * (y - previous_);
            next_ = (next_ + 1) % kWindow;
            phase_ += step_;
        }
        previous_ = y;
    }

    for (std::size_t i = 0; i < kWindow; ++i) {
        re_[i] = history_[(next_ + i) % kWindow] * window_[i];
    }
    std::fill(re_.begin() + kWindow, re_.end(), 0.0);
    std::fill(im_.begin(), im_.end(), 0.0);
    fft_.forward(re_, im_);
    const auto from = static_cast<std::size_t>(kLowHz * kFftSize / kRate);
    for (std::size_t k = 0; k < power_.size(); ++k) {
        power_[k] = re_[from + k] * re_[from + k] + im_[from + k] * im_[from + k];
    }
    return power_;
}

}  // namespace quorvane::detect
