/*
 * Pushes runs of sine, silence and noise through a Feeder into a Detector and checks how the tone
 * frames group into segments, and what the lengths and gaps of those segments say about ringing,
 * busy and a long tone. Audio is taken in during the call, so a status read after a feed already
 * covers it. Frame numbers are running sums of the counts fed so far, with 20 ms to a frame: 25
 * frames are 0.5 s. The order of the feeds is therefore the timeline, and inserting one shifts the
 * frame numbers expected after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/synth_audio.hpp"
#include "unit/detect/v12_config.hpp"

namespace quorvane::detect {
namespace {

using testing::v12Config;

using testing::Feeder;

constexpr int kBin = 9;  // 421.875 Hz at 48 kHz, near the 400 Hz of Japanese network tones

// GoogleTest builds a new fixture for each test, so frame numbers start at 0 every time. feed
// keeps a reference to d, which is why d is declared first and destroyed last.
class ToneCadence : public ::testing::Test {
  protected:
    Detector d{v12Config()};
    Feeder feed{d};
};

TEST_F(ToneCadence, BusyToneIsRecognised0_2SecondsIntoItsSecondBurst) {
    feed.tone(25, kBin);
    feed.silence(2);
    EXPECT_EQ(d.status().LastToneOn, 0.0);  // two silent frames are still bridged
    feed.silence(1);
    EXPECT_EQ(d.status().LastToneOn, 0.5);  // the third ends it, at the first silent frame
    ASSERT_EQ(d.segments().size(), 1u);
    EXPECT_EQ(d.segments()[0], (ToneSeg{0, 25, kBin}));

    // With the 3 silent frames above this makes a gap of 25 frames, so the second burst starts at
    // frame 50.
    feed.silence(22);
    // Frames 50 to 58 are 0.18 s, one frame short of the 0.2 s at which a burst still running is
    // judged.
    feed.tone(9, kBin);
    EXPECT_FALSE(d.status().Busy);
    feed.tone(1, kBin);  // frame 59: the second burst is 0.2 s long, 1.2 s after the first began
    EXPECT_TRUE(d.status().Busy);
    // frameNo() is the count of frames taken in, one more than the index of the newest frame.
    EXPECT_EQ(d.frameNo(), 60);

    // Completes the burst to 25 frames, 50 to 74. Busy outlasts its end, and at 0.5 s neither
    // burst is long enough to count as a ring.
    feed.tone(15, kBin);
    feed.silence(25);
    const Status st = d.status();
    EXPECT_TRUE(st.Busy);
    EXPECT_EQ(st.RingCount, 0);
    EXPECT_EQ(st.LastToneOn, 0.5);
    EXPECT_EQ(st.LastToneOff, 0.5);
}

// on and off are the lengths in frames of the first burst and of the gap after it; secondBin is
// the pitch of the burst that follows.
struct BusyCase {
    const char* name;
    int on;
    int off;
    int secondBin;
    bool busy;
};

class BusyWindow : public ::testing::TestWithParam<BusyCase> {};

// The second burst lasts 20 frames, twice what the busy check needs, and is still running when
// judged, so only the three varied values can decide the outcome.
TEST_P(BusyWindow, OnTimeOffTimeAndPitchDecide) {
    const BusyCase& c = GetParam();
    Detector d(v12Config());
    Feeder feed(d);
    feed.tone(c.on, kBin);
    feed.silence(c.off);
    feed.tone(20, c.secondBin);
    EXPECT_EQ(d.status().Busy, c.busy);
}

// The cases sit on both sides of each limit: the first burst may last 13 to 37 frames (0.26 to
// 0.74 s), the gap 13 to 40 frames (0.26 to 0.80 s), and a second burst 2 bins higher passes while
// 3 bins either way fails.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, BusyWindow,
    ::testing::Values(BusyCase{"On12", 12, 25, kBin, false}, BusyCase{"On13", 13, 25, kBin, true},
                      BusyCase{"On37", 37, 25, kBin, true}, BusyCase{"On38", 38, 25, kBin, false},
                      BusyCase{"Off12", 25, 12, kBin, false}, BusyCase{"Off13", 25, 13, kBin, true},
                      BusyCase{"Off40", 25, 40, kBin, true}, BusyCase{"Off41", 25, 41, kBin, false},
                      BusyCase{"PitchUp2", 25, 25, kBin + 2, true},
                      BusyCase{"PitchUp3", 25, 25, kBin + 3, false},
                      BusyCase{"PitchDown3", 25, 25, kBin - 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToneCadence, BridgedFramesAfterAShortSecondBurstCountTowardsTheBusyCheck) {
    // 7 tone frames + 2 bridged frames = 0.18 s: never busy.
    feed.tone(25, kBin);
    feed.silence(25);
    feed.tone(7, kBin);
    // The third silent frame ends the burst at 7 frames, before its running length could reach 10.
    feed.silence(25);
    EXPECT_FALSE(d.status().Busy);

    // 8 tone frames + 2 bridged frames reach 0.2 s on the second bridged frame.
    Detector other(v12Config());
    // A detector of its own, because the first has already heard a complete pattern that would be
    // part of the history here.
    Feeder feedOther(other);
    feedOther.tone(25, kBin);
    feedOther.silence(25);
    feedOther.tone(8, kBin);
    feedOther.silence(1);
    EXPECT_FALSE(other.status().Busy);
    feedOther.silence(1);
    EXPECT_TRUE(other.status().Busy);
}

TEST_F(ToneCadence, DiscardedBlipDoesNotBreakTheBusyPatternButLengthensTheGap) {
    // A 4-frame blip is dropped; the gap is measured from the older burst: 10 + 4 + 10 frames.
    feed.tone(25, kBin);
    // The blip is below the 6 frames a segment needs to be stored. The last burst starts at frame
    // 49, so its gap back to frame 25 is 24 frames, inside the 13 to 40 allowed.
    feed.silence(10);
    feed.tone(4, kBin);
    feed.silence(10);
    feed.tone(10, kBin);
    EXPECT_TRUE(d.status().Busy);
    // The one segment is the first burst; the last is still running and not yet stored.
    EXPECT_EQ(d.segments().size(), 1u);
}

TEST_F(ToneCadence, BlipWidensTheGapBeyondBusyLength) {
    feed.tone(25, kBin);
    // Neither pause is too long by itself at 18 and 20 frames; it is their sum with the blip, 18 +
    // 4 + 20, that passes the limit of 40.
    feed.silence(18);
    feed.tone(4, kBin);
    feed.silence(20);  // 42 frames from the end of the burst: too long for busy
    feed.tone(10, kBin);
    EXPECT_FALSE(d.status().Busy);
}

TEST_F(ToneCadence, RingingOneSecondOnTwoOff) {
    feed.tone(50, kBin);
    feed.silence(2);
    EXPECT_EQ(d.status().RingCount, 0);
    feed.silence(1);
    EXPECT_EQ(d.status().RingCount, 1);
    EXPECT_EQ(d.status().LastToneOn, 1.0);
    // No earlier segment exists to measure a gap from, so the value stays 0.
    EXPECT_EQ(d.status().LastToneOff, 0.0);
    // Together with the 3 frames before, 100 silent frames: the second burst starts at frame 150,
    // 2.0 s after the first ended.
    feed.silence(97);
    feed.tone(50, kBin);
    feed.silence(3);
    const Status st = d.status();
    EXPECT_EQ(st.RingCount, 2);
    EXPECT_EQ(st.LastToneOn, 1.0);
    EXPECT_EQ(st.LastToneOff, 2.0);
    EXPECT_FALSE(st.Busy);
    EXPECT_FALSE(st.LongTone);
}

// rings, stored and lastToneOn are what a lone burst of that many frames must leave behind once it
// has ended.
struct BurstCase {
    int frames;
    std::int64_t rings;
    std::size_t stored;
    double lastToneOn;
};

class SingleBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(SingleBurst, LengthDecidesStoringAndRinging) {
    const BurstCase& c = GetParam();
    Detector d(v12Config());
    Feeder feed(d);
    feed.tone(c.frames, kBin);
    // Three silent frames are the fewest that end a burst; with two it would still be the current
    // segment and nothing would be counted.
    feed.silence(3);
    EXPECT_EQ(d.status().RingCount, c.rings);
    EXPECT_EQ(d.segments().size(), c.stored);
    EXPECT_EQ(d.status().LastToneOn, c.lastToneOn);
    EXPECT_FALSE(d.currentSegment().has_value());
}

// A burst is stored from 6 frames (0.12 s) and rings from 40 to 110 frames (0.8 to 2.2 s), both
// ends included. A longer one is still stored but is no ring.
INSTANTIATE_TEST_SUITE_P(Boundaries, SingleBurst,
                         ::testing::Values(BurstCase{5, 0, 0, 0.0}, BurstCase{6, 0, 1, 0.12},
                                           BurstCase{39, 0, 1, 0.78}, BurstCase{40, 1, 1, 0.8},
                                           BurstCase{110, 1, 1, 2.2}, BurstCase{111, 0, 1, 2.22}),
                         [](const auto& info) {
                             return "Frames" + std::to_string(info.param.frames);
                         });

TEST_F(ToneCadence, DiscardedBurstLeavesLastToneValuesAlone) {
    feed.tone(50, kBin);
    feed.silence(50);
    feed.tone(5, kBin);
    feed.silence(3);
    EXPECT_EQ(d.segments().size(), 1u);
    // Had the 5-frame burst been stored, these would read 0.1 s on and 1.0 s off.
    EXPECT_EQ(d.status().LastToneOn, 1.0);
    EXPECT_EQ(d.status().LastToneOff, 0.0);
    EXPECT_EQ(d.status().RingCount, 1);
}

TEST_F(ToneCadence, TwoFrameDropoutIsBridgedThreeSplits) {
    feed.tone(30, kBin);
    feed.silence(2);
    feed.tone(30, kBin);
    feed.silence(3);
    ASSERT_EQ(d.segments().size(), 1u);
    // The bridged frames count as part of the segment: 30 + 2 + 30 = 62. endFrame is exclusive,
    // the first frame after the tone.
    EXPECT_EQ(d.segments()[0], (ToneSeg{0, 62, kBin}));

    feed.tone(30, kBin);  // frames 65…94
    feed.silence(3);
    feed.tone(30, kBin);  // frames 98…127
    feed.silence(3);
    ASSERT_EQ(d.segments().size(), 3u);
    EXPECT_EQ(d.segments()[1], (ToneSeg{65, 95, kBin}));
    EXPECT_EQ(d.segments()[2], (ToneSeg{98, 128, kBin}));
    // The gap runs from the exclusive end 95 to the start 98: 3 frames of 0.02 s.
    EXPECT_EQ(d.status().LastToneOff, 0.06);
}

TEST_F(ToneCadence, VoiceFramesEndATonelikeSilence) {
    feed.tone(30, kBin);
    // Noise is not tonal, so three frames of it end the burst just as silence does, and the end is
    // put back to the first of them.
    feed.noise(3);
    ASSERT_EQ(d.segments().size(), 1u);
    EXPECT_EQ(d.segments()[0].endFrame, 30);
}

TEST_F(ToneCadence, PitchJumpEndsTheSegmentOnThatFrameAndStartsTheNext) {
    feed.tone(30, kBin);
    // A jump of 3 bins needs no waiting frames: the old segment's exclusive end and the new one's
    // start are both frame 30.
    feed.tone(30, kBin + 3);
    ASSERT_EQ(d.segments().size(), 1u);
    EXPECT_EQ(d.segments()[0], (ToneSeg{0, 30, kBin}));
    ASSERT_TRUE(d.currentSegment().has_value());
    // An endFrame of -1 marks a segment that is still running.
    EXPECT_EQ(*d.currentSegment(), (ToneSeg{30, -1, kBin + 3}));
}

TEST_F(ToneCadence, PitchDriftWithinTwoBinsOfTheStartStaysOneSegment) {
    feed.tone(20, kBin);
    feed.tone(20, kBin + 2);
    // This is 4 bins below the frames just before it, yet only 2 from the starting bin, which is
    // the one compared with.
    feed.tone(20, kBin - 2);
    EXPECT_TRUE(d.segments().empty());
    ASSERT_TRUE(d.currentSegment().has_value());
    EXPECT_EQ(d.currentSegment()->startFrame, 0);
    EXPECT_EQ(d.currentSegment()->bin, kBin);
}

TEST_F(ToneCadence, BridgedFramesBeforeANewPitchAreNotPartOfTheOldSegment) {
    feed.tone(30, kBin);
    feed.silence(2);
    feed.tone(30, kBin + 5);
    ASSERT_EQ(d.segments().size(), 1u);
    EXPECT_EQ(d.segments()[0], (ToneSeg{0, 30, kBin}));
    // The new pitch starts at frame 32, while the old segment was cut back to its last tone frame,
    // so frames 30 and 31 belong to neither.
    EXPECT_EQ(d.currentSegment()->startFrame, 32);
}

TEST_F(ToneCadence, ContinuousToneSetsLongToneOnIts200thFrame) {
    // 199 frames are 3.98 s; the limit is 4.0 s.
    feed.tone(199, kBin);
    EXPECT_FALSE(d.status().LongTone);
    feed.tone(1, kBin);
    EXPECT_TRUE(d.status().LongTone);
    feed.silence(50);
    EXPECT_TRUE(d.status().LongTone);  // latched
    // The tone has ended by now, but 200 frames are far beyond the 110 a ring may last.
    EXPECT_EQ(d.status().RingCount, 0);
}

TEST_F(ToneCadence, BridgedFramesCountTowardsTheRunningLength) {
    feed.tone(198, kBin);
    feed.silence(2);  // frames 198 and 199: bridged, and the tone is now 200 frames long
    EXPECT_TRUE(d.status().LongTone);
}

TEST_F(ToneCadence, KeepsTheNewest16Segments) {
    for (int i = 0; i < 20; ++i) {
        feed.tone(50, kBin);
        feed.silence(50);
    }
    ASSERT_EQ(d.segments().size(), 16u);
    // The bursts start at frames 0, 100, up to 1900. Dropping the oldest four leaves 400 as the
    // first.
    EXPECT_EQ(d.segments().front().startFrame, 400);
    EXPECT_EQ(d.segments().back().startFrame, 1900);
    // Rings are counted as bursts end, so dropping old segments does not lower the count.
    EXPECT_EQ(d.status().RingCount, 20);
}

TEST_F(ToneCadence, ResetDropsARunningSegmentWithoutCountingIt) {
    feed.tone(50, kBin);
    d.Reset();
    // Without the reset these frames would end a 50-frame burst and count it as a ring.
    feed.silence(3);
    EXPECT_EQ(d.status().RingCount, 0);
    EXPECT_TRUE(d.segments().empty());
}

}  // namespace
}  // namespace quorvane::detect
