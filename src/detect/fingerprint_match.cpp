#include <algorithm>

#include "detect/detector.hpp"
#include "detect/window_match.hpp"

namespace quorvane::detect {
namespace {

// A frame that holds fewer than 16 values cannot be paired band for band, so a fingerprint with
// such a frame (possible only in a hand-edited settings file) is skipped at matching.
bool framesComplete(const Fingerprint& fp) {
    return std::ranges::all_of(fp.Frames,
                               [](const std::vector<float>& f) { return f.size() >= kBandCount; });
}

}  // namespace

std::pair<std::string, double> bestMatchTwoPass(std::span<const Bands> window,
                                                std::span<const Fingerprint> fingerprints) {
    const std::size_t width = window.size();
    double best = 0.0;
    const std::string* bestName = nullptr;
    for (const Fingerprint& fp : fingerprints) {
        if (width == 0 || fp.Frames.size() < width || !framesComplete(fp)) {
            continue;
        }
        const std::span<const std::vector<float>> frames(fp.Frames);
        for (std::size_t h = 0; h + width <= frames.size(); ++h) {
            // Strictly greater: ties keep the earlier fingerprint and the earlier offset.
            const double score = pearson(window, frames.subspan(h, width));
            if (score > best) {
                best = score;
                bestName = &fp.Name;
            }
        }
    }
    return {bestName != nullptr ? *bestName : std::string(), best};
}

std::pair<std::string, double> Detector::MatchFingerprints(
    std::span<const Fingerprint> fingerprints) const {
    const std::int64_t w = matchWindow();
    if (w <= 0 || static_cast<std::int64_t>(hist_.size()) < w) {
        return {"", 0.0};
    }
    const auto width = static_cast<std::size_t>(w);
    // A window that is not at least half voice is not an announcement.
    if (static_cast<double>(hist_.voiceInNewest(width)) < 0.5 * static_cast<double>(w)) {
        return {"", 0.0};
    }
    return bestMatchTwoPass(hist_.bands().last(width), fingerprints);
}

std::optional<Fingerprint> Detector::Capture(std::string name, double maxSec) const {
    return captureFrom(hist_.bands(), hist_.voiceFlags(), std::move(name),
                       static_cast<int>(matchWindow()), maxSec);
}

Snapshot Detector::snapshot() const {
    const std::span<const Bands> bands = hist_.bands();
    return Snapshot(std::vector<Bands>(bands.begin(), bands.end()), hist_.voiceFlags(),
                    static_cast<int>(matchWindow()));
}

}  // namespace quorvane::detect
