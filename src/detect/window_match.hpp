#pragma once

#include <span>
#include <string>
#include <utility>

#include "detect/bands.hpp"
#include "detect/fingerprint.hpp"

namespace quorvane::detect {

// Best Pearson correlation of `window` against every stretch of its length in every fingerprint:
// (name, score), or ("", 0) when no stretch correlates above 0. Ties keep the earlier
// fingerprint, then the earlier offset. Fingerprints shorter than the window, or with a frame of
// fewer than 16 values, are skipped.
//
// The straightforward method: one two-pass `pearson` per offset. Kept as the reference that the
// production matcher must agree with.
[[nodiscard]] std::pair<std::string, double> bestMatchTwoPass(
    std::span<const Bands> window, std::span<const Fingerprint> fingerprints);

// The production matcher: the same result as bestMatchTwoPass, bit for bit, for every input,
// at a fraction of the cost. Quick float correlations with proven error bounds sort out the
// offsets that cannot be the best; the two-pass method scores the few that remain.
[[nodiscard]] std::pair<std::string, double> bestMatch(std::span<const Bands> window,
                                                       std::span<const Fingerprint> fingerprints);

}  // namespace quorvane::detect
