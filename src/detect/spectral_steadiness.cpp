/*
 * Scores how far a frame's spectrum matches the one five frames earlier, using two rings of six
 * slots in flat storage: magnitudes, and what rises above the neighbours. push writes the newest
 * frame into slot next_ of both rings, stores the norms, then compares that slot with the one
 * after it. The rings share next_ and seen_, so an index means the same frame in both.
 */
#include "detect/spectral_steadiness.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane::detect {

SpectralSteadiness::SpectralSteadiness(std::size_t bins, std::size_t side)
    : bins_(bins),
      side_(side),
      envelope_{std::vector<double>((kLagFrames + 1) * bins, 0.0),
                std::vector<double>(kLagFrames + 1, 0.0)},
      partials_{std::vector<double>((kLagFrames + 1) * bins, 0.0),
                std::vector<double>(kLagFrames + 1, 0.0)} {}

double SpectralSteadiness::likeness(const Ring& ring, std::size_t now, std::size_t then) const {
    // The negated test also turns away a NaN norm, and a zero norm never reaches the division.
    if (!(ring.norms[now] > 0.0) || !(ring.norms[then] > 0.0)) {
        return 0.0;
    }
    const double* a = ring.values.data() + now * bins_;
    const double* b = ring.values.data() + then * bins_;
    double dot = 0.0;
    for (std::size_t k = 0; k < bins_; ++k) {
        dot += a[k] * b[k];
    }
    return std::clamp(dot / (ring.norms[now] * ring.norms[then]), 0.0, 1.0);
}

SpectralSteadiness::Likeness SpectralSteadiness::push(std::span<const double> power) {
    const std::size_t n = std::min(bins_, power.size());
    double* magnitude = envelope_.values.data() + next_ * bins_;
    double* partial = partials_.values.data() + next_ * bins_;
    double envelopeSquares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        magnitude[k] = std::sqrt(std::max(power[k], 0.0));
        envelopeSquares += magnitude[k] * magnitude[k];
    }
    // The slot still holds an older frame, so bins past a short input must be cleared.
    std::fill(magnitude + n, magnitude + bins_, 0.0);
    double partialSquares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double left = k >= side_ ? magnitude[k - side_] : 0.0;
        const double right = k + side_ < n ? magnitude[k + side_] : 0.0;
        // A magnitude of 5 between 2 and 3 leaves 2; a flat stretch leaves 0.
        partial[k] = std::max(0.0, magnitude[k] - std::max(left, right));
        partialSquares += partial[k] * partial[k];
    }
    std::fill(partial + n, partial + bins_, 0.0);
    envelope_.norms[next_] = std::sqrt(envelopeSquares);
    partials_.norms[next_] = std::sqrt(partialSquares);

    const std::size_t now = next_;
    const std::size_t then = (next_ + 1) % (kLagFrames + 1);  // the oldest slot: kLagFrames ago
    next_ = then;
    seen_ = std::min(seen_ + 1, kLagFrames + 1);
    // seen_ stops at 6: five pushes return zeros, the sixth compares slot 5 with slot 0.
    if (seen_ <= kLagFrames) {
        return {};
    }
    return {.envelope = likeness(envelope_, now, then), .partials = likeness(partials_, now, then)};
}

}  // namespace quorvane::detect
