#include "detect/spectral_steadiness.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane::detect {

SpectralSteadiness::SpectralSteadiness(std::size_t bins)
    : bins_(bins), magnitudes_((kLagFrames + 1) * bins, 0.0), norms_(kLagFrames + 1, 0.0) {}

double SpectralSteadiness::push(std::span<const double> power) {
    const std::size_t n = std::min(bins_, power.size());
    double* now = magnitudes_.data() + next_ * bins_;
    double sumSquares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        now[k] = std::sqrt(std::max(power[k], 0.0));
        sumSquares += power[k] > 0.0 ? power[k] : 0.0;
    }
    std::fill(now + n, now + bins_, 0.0);
    norms_[next_] = std::sqrt(sumSquares);

    const std::size_t then = (next_ + 1) % (kLagFrames + 1);  // the oldest slot: kLagFrames ago
    next_ = then;
    seen_ = std::min(seen_ + 1, kLagFrames + 1);
    const double normNow = norms_[(then + kLagFrames) % (kLagFrames + 1)];
    if (seen_ <= kLagFrames || !(normNow > 0.0) || !(norms_[then] > 0.0)) {
        return 0.0;
    }
    const double* old = magnitudes_.data() + then * bins_;
    double dot = 0.0;
    for (std::size_t k = 0; k < bins_; ++k) {
        dot += now[k] * old[k];
    }
    return std::clamp(dot / (normNow * norms_[then]), 0.0, 1.0);
}

}  // namespace quorvane::detect
