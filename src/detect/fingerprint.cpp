/*
 * Cuts fingerprints out of band history and scores how alike two stretches are. A Snapshot holds
 * its own history, and its Capture hands the work to captureFrom, which the live detector calls
 * too, so both cut by the same rules. pearson takes no part in cutting and keeps no state.
 */
#include "detect/fingerprint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "detect/frame_time.hpp"

namespace quorvane::detect {

Snapshot::Snapshot(std::vector<Bands> hist, std::vector<bool> active, int minW)
    : hist_(std::move(hist)), active_(std::move(active)), minW_(minW) {}

std::optional<Fingerprint> Snapshot::Capture(std::string name, double maxSec) const {
    return captureFrom(hist_, active_, std::move(name), minW_, maxSec);
}

std::optional<Fingerprint> captureFrom(std::span<const Bands> hist, const std::vector<bool>& active,
                                       std::string name, int minW, double maxSec) {
    const auto n = static_cast<std::int64_t>(std::min(hist.size(), active.size()));
    std::int64_t first = -1;
    std::int64_t last = -1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (active[static_cast<std::size_t>(i)]) {
            if (first < 0) {
                first = i;
            }
            last = i;
        }
    }
    if (first < 0) {
        return std::nullopt;
    }
    // Keep the newest part of a long span: the announcement is what came last.
    const std::int64_t maxFrames = wholeFrames(maxSec);
    // Both ends are inclusive, hence the + 1. With voice from frame 100 to 700 and a limit of 500
    // frames, first moves to 201, which may itself be a quiet frame.
    if (last - first + 1 > maxFrames) {
        first = last - maxFrames + 1;
    }
    const std::int64_t length = last - first + 1;
    // A maxSec of zero puts first one past last and makes length 0; the second test refuses that
    // even when minW is 0.
    if (length < minW || length < 1) {
        return std::nullopt;
    }
    Fingerprint fp{.Name = std::move(name), .Frames = {}};
    fp.Frames.reserve(static_cast<std::size_t>(length));
    for (std::int64_t i = first; i <= last; ++i) {
        const Bands& bands = hist[static_cast<std::size_t>(i)];
        fp.Frames.emplace_back(bands.begin(), bands.end());
    }
    return fp;
}

double pearson(std::span<const Bands> a, std::span<const std::vector<float>> b) {
    if (b.size() < a.size() || a.empty()) {
        return 0.0;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (b[i].size() < kBandCount) {
            return 0.0;
        }
    }

    double sumA = 0.0;
    double sumB = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            sumA += a[i][j];
            sumB += b[i][j];
        }
    }
    // One mean covers all bands and frames together, so a constant offset in the log energies,
    // meaning a louder or quieter line, cancels out while the spectral shape still counts.
    const double n = static_cast<double>(a.size() * kBandCount);
    const double meanA = sumA / n;
    const double meanB = sumB / n;

    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            const double x = a[i][j] - meanA;
            const double y = b[i][j] - meanB;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
        }
    }
    // A constant side would make the divisor zero.
    if (sxx == 0.0 || syy == 0.0) {
        return 0.0;
    }
    return sxy / std::sqrt(sxx * syy);
}

}  // namespace quorvane::detect
