#include "detect/tone_purity.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace quorvane::detect {
namespace {

constexpr int kPeakHalfWidth = 3;          // the Hann main lobe and the ringing's sidebands
constexpr double kRivalRatio = 0.0031623;  // −25 dB
constexpr double kAboveFloor = 15.849;     // +12 dB over the median bin

double medianIn(std::span<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Median of the bins, without disturbing them. 150 Hz … 3.8 kHz spans fewer than 150 bins at
// every rate the detector takes, so the copy stays on the stack.
double medianOf(std::span<const double> power) {
    constexpr std::size_t kOnStack = 256;
    if (power.size() <= kOnStack) {
        std::array<double, kOnStack> copy;
        std::ranges::copy(power, copy.begin());
        return medianIn(std::span(copy).first(power.size()));
    }
    std::vector<double> copy(power.begin(), power.end());
    return medianIn(copy);
}

}  // namespace

bool singlePeak(std::span<const double> power, int peak) {
    const int n = static_cast<int>(power.size());
    if (peak < 0 || peak >= n) {
        return false;
    }
    const double top = power[static_cast<std::size_t>(peak)];
    if (!(top > 0.0)) {
        return false;
    }
    const double rivalLevel = top * kRivalRatio;
    double floor = -1.0;  // found only when a candidate rival needs it
    for (int k = 1; k + 1 < n; ++k) {
        if (std::abs(k - peak) <= kPeakHalfWidth) {
            continue;
        }
        const double p = power[static_cast<std::size_t>(k)];
        if (p < rivalLevel || !(p > power[static_cast<std::size_t>(k - 1)]) ||
            p < power[static_cast<std::size_t>(k + 1)]) {
            continue;
        }
        if (floor < 0.0) {
            floor = medianOf(power);
        }
        if (p >= floor * kAboveFloor) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane::detect
