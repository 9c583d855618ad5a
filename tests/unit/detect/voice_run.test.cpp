/*
 * Feeds noise, which the detector classifies as voice, broken up by silence or tones, and checks
 * when the voice adds up to a detection. Voice frames are summed across short pauses, a longer
 * pause starts the sum over, and a detection is kept once made. At that moment it is also recorded
 * whether the voice came before any tone. At 20 ms a frame, the 50 frames needed are 1.0 s.
 */
#include <gtest/gtest.h>

#include "detect/detector.hpp"
#include "unit/detect/synth_audio.hpp"
#include "unit/detect/v12_config.hpp"

namespace quorvane::detect {
namespace {

using testing::v12Config;

using testing::Feeder;

// Each test gets a new detector; feed refers to d, so d has to be declared before it.
class VoiceRun : public ::testing::Test {
  protected:
    Detector d{v12Config()};
    Feeder feed{d};
};

TEST_F(VoiceRun, VoiceFromTheStartIsDetectedOnThe50thFrameBeforeAnyRinging) {
    feed.noise(49);
    EXPECT_FALSE(d.status().VoiceDetected);
    feed.noise(1);
    const Status st = d.status();
    EXPECT_TRUE(st.VoiceDetected);
    EXPECT_TRUE(st.VoiceBeforeRng);
    EXPECT_EQ(st.VoiceSec, 1.0);
}

// toneFrames is the length of the tone played before the voice, voiceBeforeRing the flag expected
// once the voice is detected.
struct ToneFirstCase {
    int toneFrames;
    bool voiceBeforeRing;
};

class ToneBeforeVoice : public ::testing::TestWithParam<ToneFirstCase> {};

TEST_P(ToneBeforeVoice, OnlyATone0_25SecondsOrLongerCountsAsHeardBefore) {
    Detector d(v12Config());
    Feeder feed(d);
    feed.tone(GetParam().toneFrames, 9);
    // Ten silent frames end the tone for certain, so what the voice follows is a finished burst
    // and not a bridged one.
    feed.silence(10);
    feed.noise(50);
    ASSERT_TRUE(d.status().VoiceDetected);
    EXPECT_EQ(d.status().VoiceBeforeRng, GetParam().voiceBeforeRing);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ToneBeforeVoice,
                         // The running length includes the two bridged frames after the tone:
                         // 11 tone frames reach 0.26 s on the second silent frame, 10 do not.
                         ::testing::Values(ToneFirstCase{10, true}, ToneFirstCase{11, false},
                                           ToneFirstCase{100, false}),
                         [](const auto& info) {
                             return "Tone" + std::to_string(info.param.toneFrames);
                         });

TEST_F(VoiceRun, PauseOf22FramesIsBridged) {
    feed.noise(30);
    feed.silence(22);
    feed.noise(19);
    EXPECT_FALSE(d.status().VoiceDetected);
    // The pause is bridged but not counted: 30 + 19 = 49 voice frames, not 71.
    EXPECT_EQ(d.status().VoiceSec, 0.98);
    feed.noise(1);
    EXPECT_TRUE(d.status().VoiceDetected);
}

TEST_F(VoiceRun, PauseOf23FramesStartsTheCountOver) {
    feed.noise(30);
    // One frame more than the longest bridged pause: 0.46 s against 0.44 s.
    feed.silence(23);
    EXPECT_EQ(d.status().VoiceSec, 0.0);
    feed.noise(20);
    EXPECT_FALSE(d.status().VoiceDetected);
    EXPECT_EQ(d.status().VoiceSec, 0.4);
    // The 30 frames before the pause are lost, so it takes 20 + 30 new ones to reach 50.
    feed.noise(30);
    EXPECT_TRUE(d.status().VoiceDetected);
}

TEST_F(VoiceRun, TonesArePausesToo) {
    feed.noise(30);
    feed.tone(23, 9);
    EXPECT_EQ(d.status().VoiceSec, 0.0);
}

// Each pause is judged by itself: nine of 22 frames add up to nearly 4 s and still reset nothing,
// while the voice grows by 5 frames a round to 45.
TEST_F(VoiceRun, BridgedPausesRepeatWithoutLimit) {
    for (int i = 0; i < 9; ++i) {
        feed.noise(5);
        feed.silence(22);
    }
    EXPECT_EQ(d.status().VoiceSec, 0.9);
    feed.noise(5);
    EXPECT_TRUE(d.status().VoiceDetected);
}

TEST_F(VoiceRun, AfterDetectionTheVoiceTimeKeepsGrowingThroughPauses) {
    feed.noise(50);
    // Far longer than a bridged pause, yet nothing starts over once voice has been detected: 50 +
    // 10 + 15 frames give 1.5 s.
    feed.silence(100);
    feed.noise(10);
    feed.tone(40, 9);
    feed.noise(15);
    const Status st = d.status();
    EXPECT_TRUE(st.VoiceDetected);
    EXPECT_TRUE(st.VoiceBeforeRng);  // written once, at detection
    EXPECT_EQ(st.VoiceSec, 1.5);
}

TEST(VoiceRunConfig, ThresholdsComeFromTheConfig) {
    Config cfg = v12Config();
    cfg.VoiceMinSec = 0.4;  // 20 frames
    cfg.VoiceGapSec = 0.1;  // 5 frames
    Detector d(cfg);
    Feeder feed(d);
    feed.noise(10);
    // Six frames exceed the configured gap of 5, so the first 10 voice frames are dropped and the
    // next 19 fall one short of 20.
    feed.silence(6);
    feed.noise(19);
    EXPECT_FALSE(d.status().VoiceDetected);
    // Exactly the configured gap, so it is bridged and the next voice frame is the 20th.
    feed.silence(5);
    feed.noise(1);
    EXPECT_TRUE(d.status().VoiceDetected);
}

}  // namespace
}  // namespace quorvane::detect
