#include "detect/alignment_watch.hpp"

#include <algorithm>
#include <cstdlib>

namespace quorvane::detect {
namespace {

std::int64_t alignedFramesFor(const StretchScore& stretch) {
    using W = AlignmentWatch;
    constexpr auto kRoomForAll = static_cast<std::size_t>(W::kAlignedFrames + W::kSlackFrames);
    if (stretch.lastOffset >= kRoomForAll) {
        return W::kAlignedFrames;
    }
    return std::max(static_cast<std::int64_t>(stretch.lastOffset) - W::kSlackFrames,
                    W::kShortestAlignedFrames);
}

}  // namespace

AlignmentWatch::Look AlignmentWatch::look(std::int64_t frameNo,
                                          std::span<const StretchScore> scores, std::size_t prints,
                                          double threshold) {
    if (runs_.size() != prints) {
        runs_.assign(prints, Run{});
    }
    Look result;
    for (std::size_t i = 0; i < prints; ++i) {
        Run& run = runs_[i];
        if (i >= scores.size() || !(scores[i].score >= threshold) ||
            !(scores[i].score - scores[i].rival >= kDistinctMargin)) {
            // A quiet replay on a noisy line drops below the threshold for a look or two; its
            // alignment survives a short dip, and the next look must find it in step again.
            if (run.inStep && frameNo - run.seenAt > kDipFrames) {
                run.inStep = false;
            }
            if (run.inStep) {
                result.inProgress = true;
            }
            continue;
        }
        const StretchScore& now = scores[i];
        const std::int64_t expected =
            static_cast<std::int64_t>(run.offset) + (frameNo - run.seenAt);
        const bool keptStep = run.inStep && std::abs(static_cast<std::int64_t>(now.offset) -
                                                     expected) <= kSlackFrames;
        if (!keptStep) {
            run.since = frameNo;
        }
        run.inStep = true;
        run.seenAt = frameNo;
        run.offset = now.offset;
        if (frameNo - run.since >= alignedFramesFor(now)) {
            if (!result.matched) {
                result.matched = true;
                result.matchedPrint = i;
                result.matchedScore = now.score;
            }
        } else {
            result.inProgress = true;
        }
    }
    // The published score is the best of the look, also below the threshold.
    for (std::size_t i = 0; i < scores.size() && i < prints; ++i) {
        if (scores[i].score > result.score) {
            result.best = i;
            result.score = scores[i].score;
        }
    }
    return result;
}

}  // namespace quorvane::detect
