/*
 * Pins down how a detector matches its newest frames against stored prints, and how prints are cut
 * out of history. The matching tests feed synthetic audio, take prints from the same detector's
 * tail, alter some of them and check the name and score that come back. The cutting tests start
 * with `captureFrom` on hand-made flags and then go through `Snapshot` and `Detector`. Frame
 * counts follow from 50 frames per second, which makes the standard window 75 frames. A print
 * meant to equal the window must be taken after the last feed, since each new frame moves the
 * window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "detect/detector.hpp"
#include "detect/fingerprint.hpp"
#include "unit/detect/fingerprint_fixtures.hpp"
#include "unit/detect/synth_audio.hpp"
#include "unit/detect/v12_config.hpp"

namespace quorvane::detect {
namespace {

using testing::v12Config;

using testing::disturbed;
using testing::Feeder;
using testing::randomFrames;
using testing::tailFrames;

using Frames = std::vector<std::vector<float>>;

// Parts are joined in the order given; an empty part adds nothing, which the offset tests need at
// both ends.
Frames concat(std::initializer_list<Frames> parts) {
    Frames out;
    for (const Frames& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// `feed` is built from `d`, so `d` must stay declared first: members are initialised in
// declaration order. Each test gets a new fixture and so starts with a fresh detector.
class Matching : public ::testing::Test {
  protected:
    Detector d{v12Config()};
    Feeder feed{d};
};

TEST_F(Matching, NeedsAFullWindowOfHistory) {
    feed.noise(74);
    // The print is 1 + 74 = 75 frames long, so it is the history that is one frame short here, not
    // the print.
    const Frames prints = concat({randomFrames(1, 5), tailFrames(d, 74)});
    const std::vector<Fingerprint> fps{{"a", prints}};
    EXPECT_EQ(d.MatchFingerprints(fps), (std::pair<std::string, double>{"", 0.0}));

    // The 75th frame completes the window, and the print is now a copy of it, hence a score of 1
    // up to rounding.
    feed.noise(1);
    const std::vector<Fingerprint> exact{{"a", tailFrames(d, 75)}};
    const auto [name, score] = d.MatchFingerprints(exact);
    EXPECT_EQ(name, "a");
    EXPECT_NEAR(score, 1.0, 1e-12);
}

TEST_F(Matching, WindowMustBeAtLeastHalfVoice) {
    feed.noise(100);
    feed.silence(38);
    feed.noise(37);  // the newest 75 frames: 38 silent, 37 voice
    // 37 of 75 is just under half, so even an exact copy of the window must not match.
    EXPECT_EQ(d.MatchFingerprints(std::vector<Fingerprint>{{"a", tailFrames(d, 75)}}).first, "");

    // One more voice frame pushes the oldest silent one out of the window, which tips the count
    // over half.
    feed.noise(1);  // now 37 silent, 38 voice
    const auto [name, score] =
        d.MatchFingerprints(std::vector<Fingerprint>{{"a", tailFrames(d, 75)}});
    EXPECT_EQ(name, "a");
    EXPECT_NEAR(score, 1.0, 1e-12);
}

// A 75-frame window cannot be exactly half voice, so the boundary is tested with 50 frames: 24
// voice frames fail, 25 pass.
TEST(MatchingWindow, ExactlyHalfVoiceIsEnough) {
    Config cfg = v12Config();
    cfg.FPWindowSec = 1.0;  // a 50-frame window
    Detector d(cfg);
    Feeder feed(d);
    feed.noise(60);
    feed.silence(26);
    feed.noise(24);
    EXPECT_EQ(d.MatchFingerprints(std::vector<Fingerprint>{{"a", tailFrames(d, 50)}}).first, "");
    feed.noise(1);  // 25 of 50
    EXPECT_EQ(d.MatchFingerprints(std::vector<Fingerprint>{{"a", tailFrames(d, 50)}}).first, "a");
}

// With 100 frames of history the window is full, but 74 print frames leave no offset where 75
// would fit.
TEST_F(Matching, FingerprintShorterThanTheWindowIsNeverMatched) {
    feed.noise(100);
    const std::vector<Fingerprint> fps{{"short", tailFrames(d, 74)}};
    EXPECT_EQ(d.MatchFingerprints(fps), (std::pair<std::string, double>{"", 0.0}));
}

// `Matching` already derives from `::testing::Test`, so only the parameter interface is added;
// `TestWithParam` would bring in a second `Test` base.
class MatchingAtOffset : public Matching, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MatchingAtOffset, TheWindowIsFoundAnywhereInALongPrint) {
    feed.noise(120);
    const std::size_t offset = GetParam();
    const Frames print =
        concat({randomFrames(offset, 11), tailFrames(d, 75), randomFrames(525 - offset, 12)});
    ASSERT_EQ(print.size(), 600u);
    const std::vector<Fingerprint> fps{{"long", print}};
    const auto [name, score] = d.MatchFingerprints(fps);
    EXPECT_EQ(name, "long");
    EXPECT_NEAR(score, 1.0, 1e-12);
    // Exact equality is intended: the reported score must be what `pearson` gives at the true
    // offset, not an approximation of it.
    EXPECT_EQ(score, pearson(d.history().bands().last(75),
                             std::span<const std::vector<float>>(print).subspan(offset, 75)));
}

// A 75-frame window in a 600-frame print has offsets 0 to 525, so these are the first, one in the
// middle and the last.
INSTANTIATE_TEST_SUITE_P(Offsets, MatchingAtOffset, ::testing::Values(0u, 300u, 525u));

TEST_F(Matching, TiesKeepTheEarlierFingerprint) {
    feed.noise(100);
    const Frames near = disturbed(tailFrames(d, 75), 0.5, 21);
    const double alone = d.MatchFingerprints(std::vector<Fingerprint>{{"b", near}}).second;
    // The score must lie strictly between these limits, so the tie below is between imperfect
    // matches rather than at the maximum of 1.
    ASSERT_GT(alone, 0.5);
    ASSERT_LT(alone, 1.0);

    const auto [name, score] =
        d.MatchFingerprints(std::vector<Fingerprint>{{"a", near}, {"b", near}});
    EXPECT_EQ(name, "a");
    EXPECT_EQ(score, alone);
    // With the list reversed the other name wins, which shows that position decides and not the
    // name.
    EXPECT_EQ(d.MatchFingerprints(std::vector<Fingerprint>{{"b", near}, {"a", near}}).first, "b");
}

TEST_F(Matching, AStrictlyBetterLaterPrintWins) {
    feed.noise(100);
    const Frames exact = tailFrames(d, 75);
    const Frames near = disturbed(exact, 0.5, 22);
    // The first print offers 76 offsets and a good score below 1. The search must still go on to
    // the second print and replace that result.
    const std::vector<Fingerprint> fps{{"near", concat({near, near})}, {"exact", exact}};
    const auto [name, score] = d.MatchFingerprints(fps);
    EXPECT_EQ(name, "exact");
    EXPECT_NEAR(score, 1.0, 1e-12);
}

TEST_F(Matching, UncorrelatedOrFlatPrintsGiveNoName) {
    feed.noise(100);
    // A flat print has no variance and scores 0; the negated copy scores −1 at its only offset.
    // Neither counts as a match, and the negative score is not passed on: the result is 0.0.
    const std::vector<Fingerprint> fps{{"flat", Frames(100, std::vector<float>(16, -2.0f))},
                                       {"anti", [&] {
                                            Frames f = tailFrames(d, 75);
                                            for (auto& frame : f) {
                                                for (float& v : frame) {
                                                    v = -v;
                                                }
                                            }
                                            return f;
                                        }()}};
    EXPECT_EQ(d.MatchFingerprints(fps), (std::pair<std::string, double>{"", 0.0}));
}

TEST_F(Matching, FramesWithFewerThan16ValuesSkipThePrintAndExtraValuesAreIgnored) {
    feed.noise(100);
    Frames cut = tailFrames(d, 75);
    // Apart from this one value the print is an exact copy and would win with 1. A single frame of
    // 15 values must rule out the whole print, leaving the weaker one to win.
    cut[40].pop_back();
    const Frames weaker = disturbed(tailFrames(d, 75), 1.0, 23);
    const auto [name, score] =
        d.MatchFingerprints(std::vector<Fingerprint>{{"cut", cut}, {"weaker", weaker}});
    EXPECT_EQ(name, "weaker");
    EXPECT_LT(score, 1.0);

    Frames longer = tailFrames(d, 75);
    for (auto& frame : longer) {
        // If the 17th value entered the sums, 123 would stand far outside the band values; a score
        // of 1 shows that only the first 16 are read.
        frame.push_back(123.0f);
    }
    const auto [longName, longScore] =
        d.MatchFingerprints(std::vector<Fingerprint>{{"longer", longer}});
    EXPECT_EQ(longName, "longer");
    EXPECT_NEAR(longScore, 1.0, 1e-12);
}

// Correlation ignores scale and offset, so 2·b + 7 must score 1 over all 48 pairs taken together.
TEST(Pearson, CorrelatesAllValuesAsOneSample) {
    const Frames b = randomFrames(3, 31);
    std::vector<Bands> a(3);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            a[i][j] = 2.0f * b[i][j] + 7.0f;
        }
    }
    EXPECT_NEAR(pearson(a, b), 1.0, 1e-12);

    // Pairing is element by element, so swapping two frames of b lowers the score.
    Frames swapped = b;
    std::swap(swapped[0], swapped[2]);
    EXPECT_LT(pearson(a, swapped), 0.5);

    // A hand-computed case: a = 1 2 3 … 16, b = 1 … 15 then 0.
    std::vector<Bands> x(1);
    Frames y(1, std::vector<float>(16));
    double sx = 0, sy = 0;
    for (std::size_t j = 0; j < 16; ++j) {
        x[0][j] = static_cast<float>(j + 1);
        y[0][j] = j < 15 ? static_cast<float>(j + 1) : 0.0f;
        sx += x[0][j];
        sy += y[0][j];
    }
    // With means 8.5 and 7.5 the sums come to sxy = 220 and sxx = syy = 340, so the expected value
    // is 220/340, about 0.647.
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t j = 0; j < 16; ++j) {
        sxy += (x[0][j] - sx / 16) * (y[0][j] - sy / 16);
        sxx += (x[0][j] - sx / 16) * (x[0][j] - sx / 16);
        syy += (y[0][j] - sy / 16) * (y[0][j] - sy / 16);
    }
    EXPECT_NEAR(pearson(x, y), sxy / std::sqrt(sxx * syy), 1e-12);
}

// A flat side has zero variance, where the plain formula would divide 0 by 0. The result must be
// exactly 0.0, not NaN.
TEST(Pearson, DegenerateInputsScoreZero) {
    const std::vector<Bands> a(2, Bands{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(pearson(a, Frames(2, std::vector<float>(16, 3.0f))), 0.0);  // b flat
    const std::vector<Bands> flat(2, Bands{});
    EXPECT_EQ(pearson(flat, randomFrames(2, 1)), 0.0);  // a flat
    EXPECT_EQ(pearson(a, randomFrames(1, 1)), 0.0);     // b too short to pair
    EXPECT_EQ(pearson(a, Frames(2, std::vector<float>(15, 1.0f))), 0.0);
}

// History whose values encode the frame index, so a cut shows where it came from.
std::vector<Bands> indexedHistory(std::size_t n) {
    std::vector<Bands> hist(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            // Frame 150, band 3 holds 150.03, so a cut that is off by one frame differs in all its
            // values.
            hist[i][j] = static_cast<float>(i) + static_cast<float>(j) / 100.0f;
        }
    }
    return hist;
}

// Both ends of a span are included: {10, 83} sets 74 flags. `to` must be below n, since the index
// is not checked.
std::vector<bool> flagsOn(std::size_t n,
                          std::initializer_list<std::pair<std::size_t, std::size_t>> spans) {
    std::vector<bool> flags(n, false);
    for (const auto& [from, to] : spans) {
        for (std::size_t i = from; i <= to; ++i) {
            flags[i] = true;
        }
    }
    return flags;
}

struct CutCase {
    // Used as the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<bool> flags;
    int minW;
    double maxSec;
    // Both indices are inclusive and count from the start of the history.
    std::optional<std::pair<std::size_t, std::size_t>> cut;  // first and last frame, or failure
};

class Cutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cutting, CutsFromFirstToLastVoiceFrameKeepingTheNewest) {
    const CutCase& c = GetParam();
    const auto hist = indexedHistory(750);
    const auto fp = captureFrom(hist, c.flags, "案内", c.minW, c.maxSec);
    ASSERT_EQ(fp.has_value(), c.cut.has_value());
    if (!c.cut) {
        return;
    }
    const auto [first, last] = *c.cut;
    EXPECT_EQ(fp->Name, "案内");
    ASSERT_EQ(fp->Frames.size(), last - first + 1);
    for (std::size_t i = 0; i < fp->Frames.size(); ++i) {
        ASSERT_EQ(fp->Frames[i], testing::toFrame(hist[first + i])) << i;
    }
}

// At 12 s a cut holds at most 600 frames. Voice at 0 and 749 spans 750, so the front is trimmed
// and the cut starts at 749 − 600 + 1 = 150, though that frame is silent. The minimum applies
// after trimming: 100 to 199 limited to 1 s leaves 50 frames, fewer than 75. A limit of zero fails
// even with a minimum of zero.
INSTANTIATE_TEST_SUITE_P(
    Spans, Cutting,
    ::testing::Values(
        CutCase{"Span100To199", flagsOn(750, {{100, 199}}), 75, 12.0,
                std::pair<std::size_t, std::size_t>{100, 199}},
        CutCase{"FirstAndLastFrame", flagsOn(750, {{0, 0}, {749, 749}}), 75, 12.0,
                std::pair<std::size_t, std::size_t>{150, 749}},
        CutCase{"PausesInsideAreKept", flagsOn(750, {{200, 240}, {300, 340}}), 75, 12.0,
                std::pair<std::size_t, std::size_t>{200, 340}},
        CutCase{"Span74Fails", flagsOn(750, {{10, 83}}), 75, 12.0, std::nullopt},
        CutCase{"Span75", flagsOn(750, {{10, 84}}), 75, 12.0,
                std::pair<std::size_t, std::size_t>{10, 84}},
        CutCase{"TrimmedBelowMinimumFails", flagsOn(750, {{100, 199}}), 75, 1.0, std::nullopt},
        CutCase{"NoVoiceFails", std::vector<bool>(750, false), 75, 12.0, std::nullopt},
        CutCase{"ZeroLengthLimitFails", flagsOn(750, {{100, 199}}), 0, 0.0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cutting, NameIsKeptAsGivenEvenWhenBlank) {
    const auto hist = indexedHistory(100);
    const auto fp = captureFrom(hist, flagsOn(100, {{0, 99}}), "", 75, 12.0);
    ASSERT_TRUE(fp.has_value());
    EXPECT_EQ(fp->Name, "");
}

// A default-built snapshot has no frames to cut, and a limit of 1e9 s, or 5e10 frames, must not
// change that.
TEST(SnapshotCapture, EmptySnapshotFailsEveryCut) {
    const Snapshot empty;
    EXPECT_FALSE(empty.Capture("x", 12).has_value());
    EXPECT_FALSE(empty.Capture("x", 1e9).has_value());
}

TEST(SnapshotCapture, CutsTheVoiceOfTheAttemptAndStaysAsTaken) {
    Detector d(v12Config());
    Feeder feed(d);
    feed.silence(50);
    feed.tone(30, 9);
    feed.noise(100);  // frames 80…179
    feed.silence(50);

    const Snapshot snap = d.snapshot();
    EXPECT_EQ(snap.minW(), 75);
    EXPECT_EQ(snap.hist().size(), 230u);
    // The feed lays down silence in frames 0 to 49, a tone to 79, noise to 179 and silence to 229.
    // The last 150 frames are therefore 80 to 229, and the first 100 of those are the noise. The
    // tone is not part of the expected voice.
    const auto expected = tailFrames(d, 150);
    const Frames voice(expected.begin(), expected.begin() + 100);

    const auto live = d.Capture("live", 12);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->Frames, voice);

    // The snapshot must hold its own frames: after a reset and 200 frames of new noise it still
    // has to return the earlier voice.
    d.Reset();
    feed.noise(200);
    const auto fromSnap = snap.Capture("last", 12);
    ASSERT_TRUE(fromSnap.has_value());
    EXPECT_EQ(fromSnap->Name, "last");
    EXPECT_EQ(fromSnap->Frames, voice);
}

// 60 frames of voice lie between the two minimums, 50 for the 1 s window and 75 for the standard
// one, so the same audio can be captured by one detector and not by the other.
TEST(SnapshotCapture, MinimumLengthFollowsTheMatchingWindow) {
    Config cfg = v12Config();
    cfg.FPWindowSec = 1.0;
    Detector shortWindow(cfg);
    Detector standard(v12Config());
    Feeder(shortWindow).noise(60);
    Feeder(standard).noise(60);
    EXPECT_EQ(shortWindow.snapshot().minW(), 50);
    EXPECT_TRUE(shortWindow.Capture("x", 12).has_value());
    EXPECT_TRUE(shortWindow.snapshot().Capture("x", 12).has_value());
    EXPECT_FALSE(standard.Capture("x", 12).has_value());
    EXPECT_FALSE(standard.snapshot().Capture("x", 12).has_value());
}

TEST(SnapshotCapture, LiveCaptureSeesOnlyTheLast15Seconds) {
    Detector d(v12Config());
    Feeder feed(d);
    feed.noise(100);
    feed.silence(700);  // the voice has left the 750-frame history
    EXPECT_FALSE(d.Capture("x", 12).has_value());
}

}  // namespace
}  // namespace quorvane::detect
