#include "detect/detector.hpp"

namespace quorvane::detect {

AlignmentWatch::Look Detector::lookForAnnouncements(std::span<const Fingerprint> fingerprints) {
    stretchScores_.clear();
    const std::int64_t w = matchWindow();
    const auto width = static_cast<std::size_t>(std::max<std::int64_t>(w, 0));
    // As under the old rules: a window that is not at least half voice is not an announcement.
    if (width > 0 && hist_.size() >= width &&
        static_cast<double>(hist_.voiceInNewest(width)) >= 0.5 * static_cast<double>(w)) {
        std::vector<bool> voiced(width);
        for (std::size_t i = 0; i < width; ++i) {
            voiced[i] = hist_.voice(hist_.size() - width + i);
        }
        if (shapeFeatures(hist_.bands().last(width), &voiced, windowShape_) > 0) {
            for (const Fingerprint& fp : fingerprints) {
                const bool usable = std::ranges::all_of(
                    fp.Frames, [](const std::vector<float>& f) { return f.size() >= kBandCount; });
                StretchScore best;
                if (usable && fp.Frames.size() >= width) {
                    shapeFeatures(fp.Frames, printShape_);
                    best = bestStretch(windowShape_, printShape_, dots_);
                }
                stretchScores_.push_back(best);
            }
        }
    }
    return alignment_.look(frameNo_, stretchScores_, fingerprints.size(), cfg_.FPThreshold);
}

}  // namespace quorvane::detect
