#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/stretch_match.hpp"

namespace quorvane::detect {

// Tells a replayed announcement from speech that merely resembles it. A replay is the same
// recording as the one registered: the stretch it matches best moves on frame by frame with the
// live audio for as long as it plays. Speech that happens to score high for a moment matches one
// stretch now and another a moment later. So a registered announcement is recognised only after
// its best stretch has scored at least the threshold and kept in step with the live frames, look
// after look, for kAlignedFrames (or as far as a short registration lets its stretch move).
//
// A synthetic voice says the same syllable the same way every time, so another sentence in the
// registered voice does line up, for real, with the fragments it shares with the registration.
// Such a fragment recurs in the registration or fits other stretches of it nearly as well; the
// live audio of a replay fits its own stretch clearly better than any other. A look counts as in
// step only when its best stretch beats the best one elsewhere (its rival) by kDistinctMargin.
class AlignmentWatch {
  public:
    // How long the alignment must hold: 0.8 s. A greeting in the announcer's own voice that
    // shares words with the announcement ("受付", "いたしました") held one alignment for up to
    // 0.4 s in our measurements.
    static constexpr std::int64_t kAlignedFrames = 40;
    // A registration only a little longer than the live window leaves its stretch less room to
    // move than that: there the alignment must hold as far as the room allows, but at least
    // 0.5 s, longer than any chance alignment of people's speech.
    static constexpr std::int64_t kShortestAlignedFrames = 25;
    // How far the best stretch may stray from where the last look predicts it, in frames.
    static constexpr std::int64_t kSlackFrames = 2;
    // How long an alignment may go unseen (looks that scored below the threshold or no better
    // than their rival), in frames.
    static constexpr std::int64_t kDipFrames = 10;
    // How much better than its rival the best stretch must score. With this margin a greeting in
    // the registration's synthetic voice held its alignment at most 0.46 s (1.1–2.1 s without),
    // while replays of that registration through telephone lines were matched at most 0.1 s
    // later than without it.
    static constexpr double kDistinctMargin = 0.2;

    struct Look {
        std::size_t best = 0;          // the fingerprint that scored highest on this look
        double score = 0;              // its score
        bool matched = false;          // a fingerprint held its alignment long enough …
        std::size_t matchedPrint = 0;  // … this one, scoring this
        double matchedScore = 0;
        bool inProgress = false;  // a fingerprint is in step but not yet for long enough
    };

    // One look at frame `frameNo`: scores[i] is fingerprint i's best stretch now, or the list is
    // empty when the live audio gave nothing to compare. The list of fingerprints must be the
    // same from look to look; when its length changes, every alignment starts over.
    Look look(std::int64_t frameNo, std::span<const StretchScore> scores, std::size_t prints,
              double threshold);
    void clear() { runs_.clear(); }

  private:
    struct Run {
        bool inStep = false;
        std::int64_t seenAt = 0;  // frame of the last look that found it in step
        std::int64_t since = 0;   // frame at which it fell into step
        std::size_t offset = 0;   // the stretch it was at then
    };
    std::vector<Run> runs_;
};

}  // namespace quorvane::detect
