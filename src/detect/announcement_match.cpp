#include <algorithm>
#include <cmath>
#include <optional>

#include "detect/detector.hpp"

namespace quorvane::detect {
namespace {

// The shape of a replay through a telephone line correlates less with its clean registration
// than the raw band energies did: 0.74 or more in our replays at −15 to −45 dBFS through either
// codec, 0.64 for one that came over a line's noise only 10 dB below it, against at most 0.44 for
// people, the announcer's own voice saying shared words included. The alignment that must hold
// for 0.8 s keeps people out as well, so the bar on the score is lowered by this much from the
// user's threshold.
constexpr double kShapeScoreAllowance = 0.3;
// A window needs this share of voice frames to be compared at all. Lower than the old rules'
// half, because a replay that comes quieter than it was registered loses its weak consonants
// to silence; quiet frames carry no features anyway.
constexpr double kVoiceShare = 0.35;
// Noise in log10 energy varies from frame to frame, and voice only a little above it is as much
// noise as voice; a floor this far (10 dB) above its average flattens both out of the two sides
// alike.
constexpr float kNoiseMargin = 1.0F;

}  // namespace

AlignmentWatch::Look Detector::lookForAnnouncements(std::span<const Fingerprint> fingerprints) {
    stretchScores_.clear();
    const std::int64_t w = matchWindow();
    const auto width = static_cast<std::size_t>(std::max<std::int64_t>(w, 0));
    if (width > 0 && hist_.size() >= width &&
        static_cast<double>(hist_.voiceInNewest(width)) >= kVoiceShare * static_cast<double>(w)) {
        std::vector<bool> voiced(width);
        for (std::size_t i = 0; i < width; ++i) {
            voiced[i] = hist_.voice(hist_.size() - width + i);
        }
        const std::span<const Bands> live = hist_.bands().last(width);
        const std::optional<Bands> noise = noise_.estimate();
        std::optional<Bands> liveFloor;
        if (noise) {
            liveFloor = *noise;
            for (float& v : *liveFloor) {
                v += kNoiseMargin;
            }
        }
        const float liveLoud = loudLevel(live, &voiced);
        if (shapeFeatures(live, &voiced, liveFloor ? &*liveFloor : nullptr, windowShape_) > 0) {
            for (const Fingerprint& fp : fingerprints) {
                const bool usable = std::ranges::all_of(
                    fp.Frames, [](const std::vector<float>& f) { return f.size() >= kBandCount; });
                StretchScore best;
                if (usable && fp.Frames.size() >= width) {
                    // The registration's bands as they would stand on this line: its level
                    // brought to the live voice's, the line's noise under it.
                    std::optional<Bands> printFloor;
                    const float printLoud = loudLevel(fp.Frames);
                    if (liveFloor && std::isfinite(liveLoud) && std::isfinite(printLoud)) {
                        printFloor = *liveFloor;
                        for (float& v : *printFloor) {
                            v -= liveLoud - printLoud;
                        }
                    }
                    shapeFeatures(fp.Frames, printFloor ? &*printFloor : nullptr, printShape_);
                    best = bestStretch(windowShape_, printShape_, dots_);
                }
                stretchScores_.push_back(best);
            }
        }
    }
    return alignment_.look(frameNo_, stretchScores_, fingerprints.size(),
                           cfg_.FPThreshold - kShapeScoreAllowance);
}

}  // namespace quorvane::detect
