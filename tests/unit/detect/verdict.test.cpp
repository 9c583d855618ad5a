/*
 * Plays call audio into a Detector and checks the verdict that Decide gives for it, both the kind
 * and the Japanese text. Decide weighs what the detector has gathered so far against the two
 * switches, the registered fingerprints and the hold time passed to it. Several rules can hold at
 * once, so many cases satisfy two of them to pin which one wins. The fingerprint tests cut their
 * fingerprints from the detector's own recent frames, and the last test checks the status counters
 * against one fixed timeline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/fingerprint_fixtures.hpp"
#include "unit/detect/synth_audio.hpp"
#include "unit/detect/v12_config.hpp"

namespace quorvane::detect {
namespace {

using testing::v12Config;

using testing::Feeder;
using testing::randomFrames;
using testing::tailFrames;

// Seconds of voice that Decide waits for before calling a call answered while fingerprints are
// registered, which leaves time for a match. 2.2 s are 110 frames.
constexpr double kHoldSec = 2.2;
constexpr int kBin = 9;

// Two 0.5 s bursts with a 0.5 s gap satisfy the busy rule, and 60 frames (1.2 s) of noise then
// satisfy the voice rule as well.
void busyThenVoice(Feeder& f) {
    f.tone(25, kBin);
    f.silence(25);
    f.tone(25, kBin);
    f.silence(25);
    f.noise(60);
}
// One burst of 1.0 s counts as a ring once the silence has ended it; the length of the voice is
// left to the case.
void ringThenVoice(Feeder& f, int voiceFrames) {
    f.tone(50, kBin);
    f.silence(20);
    f.noise(voiceFrames);
}

// audio plays the call into a new detector; the two switches after it go to Decide unchanged.
struct DecideCase {
    const char* name;
    std::function<void(Feeder&)> audio;
    bool voiceBeforeRing;
    bool longToneRedial;
    bool fingerprintsRegistered;  // one that matches nothing
    Verdict expected;
};

class DecideOrder : public ::testing::TestWithParam<DecideCase> {};

TEST_P(DecideOrder, FirstRuleThatHoldsGivesTheVerdict) {
    const DecideCase& c = GetParam();
    Detector d(v12Config());
    Feeder feed(d);
    c.audio(feed);
    std::vector<Fingerprint> fps;
    if (c.fingerprintsRegistered) {
        // Random frames unrelated to the audio: they never match, but their presence alone makes
        // Decide hold back an answer.
        fps.push_back({"他社案内", randomFrames(200, 77)});
    }
    EXPECT_EQ(d.Decide(c.voiceBeforeRing, c.longToneRedial, fps, kHoldSec), c.expected);
}

// Three of these share VerdictNone and differ only in text, so comparing whole verdicts is what
// tells dialing, ringing and holding apart.
const Verdict kDialing{VerdictNone, "発信中"};
const Verdict kRinging{VerdictNone, "呼出中"};
const Verdict kBusy{VerdictBusy, "話中音を検出"};
const Verdict kLongTone{VerdictLongTone, "連続トーンを検出"};
const Verdict kEarlyVoice{VerdictAnnouncement, "呼出音の前に音声（アナウンス）"};
const Verdict kHolding{VerdictNone, "音声を確認中"};
const Verdict kAnswered{VerdictAnswered, "相手の応答音声を検出"};

// Voice counts from 50 frames (1.0 s), so 49 after a ring still read as ringing. With a
// fingerprint registered it is held to 2.2 s: 109 frames are 2.18 s and wait, 110 are released. A
// 200-frame tone is too long to be a ring, so with redial off and no voice the verdict falls back
// to dialing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecideOrder,
    ::testing::Values(
        DecideCase{"NothingHeard", [](Feeder&) {}, true, true, true, kDialing},
        DecideCase{"SilenceOnly", [](Feeder& f) { f.silence(100); }, true, true, false, kDialing},
        DecideCase{"Ringing",
                   [](Feeder& f) {
                       f.tone(50, kBin);
                       f.silence(3);
                   },
                   true, true, false, kRinging},
        DecideCase{"BusyBeatsVoice", busyThenVoice, true, true, true, kBusy},
        DecideCase{"LongToneRedial", [](Feeder& f) { f.tone(200, kBin); }, true, true, false,
                   kLongTone},
        DecideCase{"LongToneWithoutRedialFallsThrough", [](Feeder& f) { f.tone(200, kBin); }, true,
                   false, false, kDialing},
        DecideCase{"LongToneWithoutRedialThenVoice",
                   [](Feeder& f) {
                       // This tone is no ring, but it was heard before the voice, so the voice is
                       // not taken for an early announcement.
                       f.tone(200, kBin);
                       f.silence(3);
                       f.noise(60);
                   },
                   true, false, false, kAnswered},
        DecideCase{"VoiceBeforeRing", [](Feeder& f) { f.noise(60); }, true, true, false,
                   kEarlyVoice},
        DecideCase{"VoiceBeforeRingDespiteUnmatchedFingerprints", [](Feeder& f) { f.noise(60); },
                   true, true, true, kEarlyVoice},
        DecideCase{"VoiceBeforeRingNotJudged", [](Feeder& f) { f.noise(60); }, false, true, false,
                   kAnswered},
        DecideCase{"VoiceTooShort", [](Feeder& f) { ringThenVoice(f, 49); }, true, true, false,
                   kRinging},
        DecideCase{"VoiceAfterRing", [](Feeder& f) { ringThenVoice(f, 50); }, true, true, false,
                   kAnswered},
        DecideCase{"VoiceHeldForFingerprints", [](Feeder& f) { ringThenVoice(f, 75); }, true, true,
                   true, kHolding},
        DecideCase{"VoiceHeldUntil2_2Seconds", [](Feeder& f) { ringThenVoice(f, 109); }, true, true,
                   true, kHolding},
        DecideCase{"VoiceReleasedAt2_2Seconds", [](Feeder& f) { ringThenVoice(f, 110); }, true,
                   true, true, kAnswered}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decide, BeforeAnyFrameStatusIsEmpty) {
    const Detector d(v12Config());
    EXPECT_EQ(d.status(), Status{});
}

// The seed is fixed, so two detectors given this audio hear the same samples and get the same
// score for one fingerprint. The 100 frames are 2.0 s, enough for voice but short of the hold
// time.
class DecideFingerprints : public ::testing::Test {
  protected:
    // An announcement heard from the start: voice before any ringing.
    static void announcement(Detector& d) { Feeder(d, 5).noise(100); }
};

TEST_F(DecideFingerprints, MatchBeatsVoiceRulesAndNamesTheAnnouncement) {
    Detector d(v12Config());
    announcement(d);
    // The second entry is taken from the detector's own last 75 frames, so it matches almost
    // perfectly and must win over the random one listed first. Without a match, voiceBeforeRing
    // would give the early voice verdict.
    const std::vector<Fingerprint> fps{{"noise", randomFrames(100, 1)},
                                       {"話し中のご案内", tailFrames(d, 75)}};
    EXPECT_EQ(d.Decide(true, true, fps, kHoldSec),
              (Verdict{VerdictAnnouncement, "登録音声「話し中のご案内」と一致"}));
    EXPECT_EQ(d.status().FPName, "話し中のご案内");
    // Compared with a tolerance because the score of identical frames may differ from 1 by
    // rounding.
    EXPECT_NEAR(d.status().FPScore, 1.0, 1e-12);
}

TEST_F(DecideFingerprints, ThresholdIsInclusive) {
    // Only measures: the score found here becomes the threshold of the next two detectors, which
    // hear the same audio.
    Detector probe(v12Config());
    announcement(probe);
    const std::vector<Fingerprint> fps{{"近い", testing::disturbed(tailFrames(probe, 75), 0.8, 9)}};
    const double score = probe.MatchFingerprints(fps).second;
    // Keeps the fixture meaningful: the disturbed copy must still resemble the audio without being
    // a perfect match.
    ASSERT_GT(score, 0.3);
    ASSERT_LT(score, 0.99);

    Config atScore = v12Config();
    atScore.FPThreshold = score;
    Detector matches(atScore);
    announcement(matches);
    EXPECT_EQ(matches.Decide(false, true, fps, kHoldSec),
              (Verdict{VerdictAnnouncement, "登録音声「近い」と一致"}));

    Config above = atScore;
    // The next double above score is the smallest threshold that must fail, so the pair tells "at
    // least" from "greater than".
    above.FPThreshold = std::nextafter(score, 2.0);
    Detector misses(above);
    announcement(misses);
    // 2.0 s of voice with a fingerprint registered: still held back.
    EXPECT_EQ(misses.Decide(false, true, fps, kHoldSec), (Verdict{VerdictNone, "音声を確認中"}));
    // The low score is published all the same.
    EXPECT_EQ(misses.status().FPName, "近い");
    // Exact equality works because the same samples go through the same computation.
    EXPECT_EQ(misses.status().FPScore, score);
}

TEST_F(DecideFingerprints, ThresholdAtOrBelowZeroMatchesEvenNoMatch) {
    for (const double threshold : {0.0, -0.5}) {
        Config cfg = v12Config();
        cfg.FPThreshold = threshold;
        Detector d(cfg);
        // No audio has been pushed, so nothing can match and the score is 0.0, which still reaches
        // either threshold.
        const std::vector<Fingerprint> fps{{"x", randomFrames(100, 3)}};
        EXPECT_EQ(d.Decide(false, false, fps, kHoldSec),
                  (Verdict{VerdictAnnouncement, "登録音声「」と一致"}));
    }
}

TEST_F(DecideFingerprints, EmptyListLeavesTheLastMatchAloneAndResetClearsIt) {
    Detector d(v12Config());
    announcement(d);
    // Heavy disturbance keeps the fingerprint recognisable as the nearest one but lowers its
    // score.
    const std::vector<Fingerprint> fps{{"a", testing::disturbed(tailFrames(d, 75), 3.0, 4)}};
    const auto [name, score] = d.MatchFingerprints(fps);
    ASSERT_LT(score, 0.8);
    (void)d.Decide(false, false, fps, kHoldSec);
    ASSERT_EQ(d.status().FPName, "a");

    // With no list there is nothing to wait for, so 2.0 s of voice are enough; the same voice with
    // a list would be held until 2.2 s.
    EXPECT_EQ(d.Decide(false, false, {}, kHoldSec),
              (Verdict{VerdictAnswered, "相手の応答音声を検出"}));
    EXPECT_EQ(d.status().FPName, name);
    EXPECT_EQ(d.status().FPScore, score);

    // A later match that finds nothing overwrites with the empty result.
    Feeder(d).silence(100);
    (void)d.Decide(false, false, fps, kHoldSec);
    // After 100 silent frames the recent audio no longer resembles the fingerprint, and the
    // earlier name and score are replaced, not kept.
    EXPECT_EQ(d.status().FPName, "");
    EXPECT_EQ(d.status().FPScore, 0.0);

    (void)d.Decide(false, false, fps, kHoldSec);
    d.Reset();
    EXPECT_EQ(d.status().FPName, "");
    EXPECT_EQ(d.status().FPScore, 0.0);
}

// Total time is 50 + 100 + 60 + 3 + 55 = 268 frames, or 5.36 s. The expected values below are read
// off that timeline.
TEST(StatusRecord, ReportsTheLiveCounters) {
    Detector d(v12Config());
    Feeder feed(d);
    feed.tone(50, kBin);  // frames 0…49
    feed.silence(100);
    feed.tone(60, kBin);  // frames 150…209
    feed.silence(3);
    feed.noise(55);
    const Status st = d.status();
    EXPECT_EQ(st.RingCount, 2);
    EXPECT_FALSE(st.Busy);
    EXPECT_FALSE(st.LongTone);
    // The last tone is the 60-frame one, and the gap before it runs from frame 50 to frame 150.
    EXPECT_EQ(st.LastToneOn, 1.2);
    EXPECT_EQ(st.LastToneOff, 2.0);
    EXPECT_TRUE(st.VoiceDetected);
    EXPECT_FALSE(st.VoiceBeforeRng);
    EXPECT_EQ(st.VoiceSec, 1.1);
    EXPECT_EQ(st.ElapsedSec, 5.36);
    // Tone and voice frames count as active, silence does not: 50 + 60 + 55 = 165 frames.
    EXPECT_EQ(st.ActiveSec, 3.3);
    EXPECT_EQ(st.Kind, "音声");
}

}  // namespace
}  // namespace quorvane::detect
