/*
 * Ties the detector's live band history to the matching and cutting functions. The same window
 * length, taken from the configuration, sets how much is matched and the shortest cut allowed.
 */
#include "detect/detector.hpp"
#include "detect/window_match.hpp"

namespace quorvane::detect {

std::pair<std::string, double> Detector::MatchFingerprints(
    std::span<const Fingerprint> fingerprints) const {
    const std::int64_t w = matchWindow();
    if (w <= 0 || static_cast<std::int64_t>(hist_.size()) < w) {
        return {"", 0.0};
    }
    const auto width = static_cast<std::size_t>(w);
    // A window that is not at least half voice is not an announcement.
    if (static_cast<double>(hist_.voiceInNewest(width)) < 0.5 * static_cast<double>(w)) {
        // With the default window of 1.5 s, w is 75: 37 voice frames fall short of 37.5, 38 are
        // enough.
        return {"", 0.0};
    }
    return bestMatch(hist_.bands().last(width), fingerprints);
}

std::optional<Fingerprint> Detector::Capture(std::string name, double maxSec) const {
    return captureFrom(hist_.bands(), hist_.voiceFlags(), std::move(name),
                       static_cast<int>(matchWindow()), maxSec);
}

Snapshot Detector::snapshot() const {
    // The bands are copied, so later frames cannot change the snapshot.
    const std::span<const Bands> bands = hist_.bands();
    return Snapshot(std::vector<Bands>(bands.begin(), bands.end()), hist_.voiceFlags(),
                    static_cast<int>(matchWindow()));
}

}  // namespace quorvane::detect
