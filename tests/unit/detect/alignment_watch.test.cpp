#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "detect/alignment_watch.hpp"

namespace quorvane::detect {
namespace {

constexpr double kThreshold = 0.6;

// One look: the frame it is taken at and the best stretch of the one fingerprint watched.
struct Step {
    std::int64_t frame;
    std::size_t offset;
    double score;
};

// Looks every 2 or 3 frames, as the call watch's 50 ms ticks fall on 20 ms frames, at a
// stretch that advances with the frames from `offset`, plus `drift` per look.
std::vector<Step> inStep(std::int64_t from, std::int64_t to, std::size_t offset, double score,
                         std::int64_t drift = 0) {
    std::vector<Step> steps;
    std::int64_t extra = 0;
    for (std::int64_t frame = from, k = 0; frame <= to; frame += (k++ % 2 == 0 ? 2 : 3)) {
        steps.push_back({frame, offset + static_cast<std::size_t>(frame - from + extra), score});
        extra += drift;
    }
    return steps;
}

struct WatchCase {
    const char* name;
    std::vector<Step> steps;
    bool matched;  // after the last look
    // The last offset a stretch can start at: the registration's length less the window's.
    std::size_t lastOffset = std::numeric_limits<std::size_t>::max();
};

class Alignment : public ::testing::TestWithParam<WatchCase> {};

TEST_P(Alignment, MatchesOnlyAStretchThatKeepsInStepForLongEnough) {
    AlignmentWatch watch;
    AlignmentWatch::Look look;
    for (const Step& s : GetParam().steps) {
        const StretchScore score{s.offset, s.score, GetParam().lastOffset};
        look = watch.look(s.frame, {&score, 1}, 1, kThreshold);
    }
    EXPECT_EQ(look.matched, GetParam().matched);
    EXPECT_EQ(look.inProgress, !GetParam().matched && GetParam().steps.back().score >= kThreshold);
}

std::vector<Step> joined(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Alignment,
    ::testing::Values(
        WatchCase{"HeldFor40Frames", inStep(100, 140, 7, 0.7), true},
        WatchCase{"HeldFor39Frames", inStep(100, 139, 7, 0.7), false},
        WatchCase{"DriftOfTwoFramesPerLookStaysInStep", inStep(100, 140, 7, 0.7, 2), true},
        WatchCase{"DriftOfThreeFramesPerLookBreaksIt", inStep(100, 140, 7, 0.7, 3), false},
        WatchCase{"DriftWithinTwoFramesOfTheLastLook",
                  joined(inStep(100, 120, 7, 0.7), inStep(122, 142, 31, 0.7)), true},
        WatchCase{"AJumpStartsOver", joined(inStep(100, 120, 7, 0.7), inStep(122, 150, 300, 0.7)),
                  false},
        WatchCase{"AShortDipBelowTheThresholdKeepsTheAlignment",
                  joined(joined(inStep(100, 130, 7, 0.7), inStep(132, 137, 39, 0.5)),
                         inStep(140, 160, 47, 0.7)),
                  true},
        WatchCase{"ALongerDipStartsOver",
                  joined(joined(inStep(100, 130, 7, 0.7), inStep(132, 142, 39, 0.5)),
                         inStep(145, 175, 52, 0.7)),
                  false},
        WatchCase{"AfterADipTheStretchMustBeInStepAgain",
                  joined(joined(inStep(100, 130, 7, 0.7), inStep(132, 132, 39, 0.5)),
                         inStep(135, 160, 90, 0.7)),
                  false},
        WatchCase{"NeverAboveTheThreshold", inStep(100, 200, 7, 0.59), false},
        // A registration with room for 32 frames of travel: 30 in step are enough, …
        WatchCase{"AShortRegistrationHeldOverItsRoom", inStep(100, 130, 0, 0.7), true, 32},
        WatchCase{"AShortRegistrationHeldShortOfItsRoom", inStep(100, 129, 0, 0.7), false, 32},
        // … but never fewer than 25, however short the registration.
        WatchCase{"AVeryShortRegistrationHeldFor25Frames", inStep(100, 125, 0, 0.7), true, 26},
        WatchCase{"AVeryShortRegistrationHeldFor22Frames", inStep(100, 124, 0, 0.7), false, 26}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlignmentWatch, TheBestOfALookIsPublishedEvenBelowTheThreshold) {
    AlignmentWatch watch;
    const std::vector<StretchScore> scores{{3, 0.2}, {9, 0.45}, {1, 0.3}};
    const AlignmentWatch::Look look = watch.look(10, scores, 3, kThreshold);
    EXPECT_EQ(look.best, 1u);
    EXPECT_DOUBLE_EQ(look.score, 0.45);
    EXPECT_FALSE(look.matched);
    EXPECT_FALSE(look.inProgress);
}

TEST(AlignmentWatch, NothingToCompareForLongerThanADipBreaksEveryAlignment) {
    AlignmentWatch watch;
    for (const Step& s : inStep(100, 130, 7, 0.7)) {
        const StretchScore score{s.offset, s.score};
        (void)watch.look(s.frame, {&score, 1}, 1, kThreshold);
    }
    EXPECT_TRUE(watch.look(132, {}, 1, kThreshold).inProgress);
    EXPECT_TRUE(watch.look(140, {}, 1, kThreshold).inProgress);
    EXPECT_FALSE(watch.look(142, {}, 1, kThreshold).inProgress);
    const StretchScore resumed{7 + 45, 0.7};
    const AlignmentWatch::Look look = watch.look(145, {&resumed, 1}, 1, kThreshold);
    EXPECT_TRUE(look.inProgress);
    EXPECT_FALSE(look.matched);
}

TEST(AlignmentWatch, AnotherListOfFingerprintsStartsOver) {
    AlignmentWatch watch;
    for (const Step& s : inStep(100, 130, 7, 0.7)) {
        const std::vector<StretchScore> one{{s.offset, s.score}};
        (void)watch.look(s.frame, one, 1, kThreshold);
    }
    const std::vector<StretchScore> two{{7 + 32, 0.7}, {0, 0.1}};
    const AlignmentWatch::Look look = watch.look(132, two, 2, kThreshold);
    EXPECT_TRUE(look.inProgress);
    EXPECT_FALSE(look.matched);
}

// A stretch that another place of the registration fits nearly as well is a shared fragment, not
// the registration itself: however long it stays in step, it is never matched.
TEST(AlignmentRival, OnlyAStretchClearlyBetterThanItsRivalCounts) {
    struct Case {
        const char* name;
        double rival;  // the rival's score on every look; the best stretch scores 0.9
        bool matched;
    };
    for (const Case& c : {Case{"no rival", 0.0, true}, Case{"0.25 below", 0.65, true},
                          Case{"0.15 below", 0.75, false}, Case{"as good", 0.9, false}}) {
        AlignmentWatch watch;
        AlignmentWatch::Look look;
        for (const Step& s : inStep(100, 200, 7, 0.9)) {
            StretchScore score{s.offset, s.score};
            score.rival = c.rival;
            look = watch.look(s.frame, {&score, 1}, 1, kThreshold);
        }
        EXPECT_EQ(look.matched, c.matched) << c.name;
    }
}

TEST(AlignmentRival, LooksThatFitElsewhereTooAreADipOfTheAlignment) {
    AlignmentWatch watch;
    AlignmentWatch::Look look;
    // 30 frames distinct, 6 frames that fit elsewhere as well, then distinct again: the run
    // survives the short stretch and reaches 40 frames; 12 such frames break it.
    for (const int ambiguous : {6, 12}) {
        watch.clear();
        bool matched = false;
        for (const Step& s : inStep(100, 150, 7, 0.9)) {
            StretchScore score{s.offset, s.score};
            score.rival = s.frame > 130 && s.frame <= 130 + ambiguous ? 0.85 : 0.3;
            look = watch.look(s.frame, {&score, 1}, 1, kThreshold);
            matched = matched || look.matched;
        }
        EXPECT_EQ(matched, ambiguous == 6) << ambiguous;
    }
}

}  // namespace
}  // namespace quorvane::detect
