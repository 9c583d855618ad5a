#include "detect/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace quorvane::detect {
namespace {

// The modified Bessel function of the first kind, order 0, by its power series (x below 20).
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double quarterSquare = 0.25 * x * x;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

double sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

}  // namespace

Resampler::Resampler(int fromRate, int toRate, double passHz) {
    const auto from = static_cast<std::size_t>(std::max(fromRate, 1));
    const auto to = static_cast<std::size_t>(std::max(toRate, 1));
    const std::size_t common = std::gcd(from, to);
    up_ = to / common;
    down_ = from / common;
    places_ = std::min(up_, kMaxPlaces);

    // Kaiser's design: the cut-off midway between the pass band's edge and its mirror image at
    // the lower rate, the length from the width between them and the attenuation asked for.
    const double band = static_cast<double>(std::min(from, to));
    const double pass = std::min(passHz, 0.4 * band);
    const double cutoff = 0.5 * band / static_cast<double>(from);  // cycles a sample
    const double transition = (band - 2.0 * pass) / static_cast<double>(from);
    const double beta = 0.5842 * std::pow(kStopbandDb - 21.0, 0.4) + 0.07886 * (kStopbandDb - 21.0);
    const double length = (kStopbandDb - 8.0) / (2.285 * 2.0 * std::numbers::pi * transition);
    half_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(0.5 * length)));

    const std::size_t span = 2 * half_;
    const double reach = static_cast<double>(half_);
    taps_.resize(places_ * span);
    for (std::size_t place = 0; place < places_; ++place) {
        // Tap j weighs the input sample half_ − 1 − j before the output's whole sample.
        const double fraction = static_cast<double>(place) / static_cast<double>(places_);
        double* taps = taps_.data() + place * span;
        double sum = 0.0;
        for (std::size_t j = 0; j < span; ++j) {
            const double offset = fraction + reach - 1.0 - static_cast<double>(j);
            const double edge = offset / reach;
            const double window =
                besselI0(beta * std::sqrt(std::max(0.0, 1.0 - edge * edge))) / besselI0(beta);
            taps[j] = 2.0 * cutoff * sinc(2.0 * cutoff * offset) * window;
            sum += taps[j];
        }
        // Unit gain at 0 Hz for every place, so that no place lends the output a ripple.
        for (std::size_t j = 0; j < span; ++j) {
            taps[j] /= sum;
        }
    }
    // Silence before the first sample, so that the first output falls on it.
    input_.assign(half_ - 1, 0.0);
    position_ = (half_ - 1) * up_;
}

std::span<const double> Resampler::push(std::span<const float> samples) {
    input_.insert(input_.end(), samples.begin(), samples.end());
    output_.clear();
    const std::size_t span = 2 * half_;
    while (true) {
        std::size_t whole = position_ / up_;
        std::size_t place = ((position_ % up_) * places_ + up_ / 2) / up_;
        if (place == places_) {
            ++whole;
            place = 0;
        }
        if (whole + half_ >= input_.size()) {
            break;
        }
        const double* x = input_.data() + (whole + 1 - half_);
        const double* taps = taps_.data() + place * span;
        // Four sums side by side: the additions of one would wait on each other.
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t j = 0;
        for (; j + 4 <= span; j += 4) {
            sums[0] += taps[j] * x[j];
            sums[1] += taps[j + 1] * x[j + 1];
            sums[2] += taps[j + 2] * x[j + 2];
            sums[3] += taps[j + 3] * x[j + 3];
        }
        for (; j < span; ++j) {
            sums[0] += taps[j] * x[j];
        }
        output_.push_back((sums[0] + sums[1]) + (sums[2] + sums[3]));
        position_ += down_;
    }
    // Keep what the next output needs: from half_ − 1 before its whole sample on.
    const std::size_t next = position_ / up_;
    if (next + 1 > half_) {
        const std::size_t drop = std::min(next + 1 - half_, input_.size());
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop));
        position_ -= drop * up_;
    }
    return output_;
}

}  // namespace quorvane::detect
