#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/speech_like.hpp"
#include "unit/detect/synth_audio.hpp"

namespace quorvane::detect {
namespace {

using testing::babble;
using testing::Feeder;

constexpr double kHoldSec = 2.2;
constexpr int kRate = 48000;
constexpr std::size_t kTick = kRate / 20;  // the call watch asks every 50 ms

const Verdict kHolding{VerdictNone, "音声を確認中"};
const Verdict kAnswered{VerdictAnswered, "相手の応答音声を検出"};

// An announcement recorded off a call: babble with silence around it, cut as the page does.
Fingerprint registered(std::string name, std::uint64_t seed) {
    Detector d(DefaultConfig());
    Feeder feed(d);
    feed.silence(25);
    d.Push(babble(kRate, 6.0, -20, seed));
    feed.silence(25);
    auto print = d.Capture(std::move(name), 12);
    EXPECT_TRUE(print.has_value());
    return print.value_or(Fingerprint{});
}

// Rings once, then plays `audio`, asking for a verdict every 50 ms as the call watch does; the
// first verdict that is not "keep watching", with the seconds of audio after the ring it came at.
struct Outcome {
    Verdict verdict;
    double afterRing = 0;
    std::vector<Verdict> along;  // every verdict on the way
};
Outcome watch(const std::vector<float>& audio, const std::vector<Fingerprint>& prints) {
    Detector d(DefaultConfig());
    Feeder feed(d);
    feed.silence(50);
    feed.tone(50, 9);
    feed.silence(100);
    Outcome out;
    for (std::size_t at = 0; at < audio.size(); at += kTick) {
        d.Push(std::span<const float>(audio).subspan(at, std::min(kTick, audio.size() - at)));
        out.verdict = d.Decide(true, true, prints, kHoldSec);
        out.along.push_back(out.verdict);
        out.afterRing = static_cast<double>(at + kTick) / kRate;
        if (out.verdict.code != VerdictNone) {
            break;
        }
    }
    return out;
}

std::vector<float> withSilence(std::vector<float> audio, double seconds) {
    audio.resize(audio.size() + static_cast<std::size_t>(seconds * kRate), 0.0F);
    return audio;
}

TEST(StandardAnnouncements, AReplayFifteenDecibelsQuieterIsRecognised) {
    const std::vector<Fingerprint> prints{registered("他社", 5), registered("混雑", 6),
                                          registered("休診", 7)};
    const Outcome out = watch(babble(kRate, 6.0, -35, 6), prints);
    EXPECT_EQ(out.verdict, (Verdict{VerdictAnnouncement, "登録音声「混雑」と一致"}));
    // Before the hold of 2.2 s of voice would have let it pass as a person.
    EXPECT_LT(out.afterRing, 4.0);
}

TEST(StandardAnnouncements, OtherSpeechIsAPersonNeverAnAnnouncement) {
    const std::vector<Fingerprint> prints{registered("他社", 5), registered("混雑", 6),
                                          registered("休診", 7)};
    for (std::uint64_t seed = 20; seed < 26; ++seed) {
        const Outcome out = watch(withSilence(babble(kRate, 4.0, -20, seed), 2.0), prints);
        EXPECT_EQ(out.verdict, kAnswered) << seed;
    }
}

// "はい、やまだです。" and then waiting for the caller: the pause answers before 2.2 s of voice.
TEST(StandardAnnouncements, APersonWhoPausesIsAnsweredBeforeTheHoldEnds) {
    const std::vector<Fingerprint> prints{registered("他社", 5)};
    const Outcome out = watch(withSilence(babble(kRate, 1.8, -20, 30), 3.0), prints);
    EXPECT_EQ(out.verdict, kAnswered);
    ASSERT_GE(out.along.size(), 2u);
    EXPECT_EQ(out.along[out.along.size() - 2], kHolding);
    // The voice stopped at 1.8 s; the answer comes 1.2 s of quiet later, not at once.
    EXPECT_GE(out.afterRing, 1.8 + 1.1);
    EXPECT_LE(out.afterRing, 1.8 + 1.4);
}

TEST(StandardAnnouncements, WithoutRegisteredAnnouncementsAVoiceAnswersAtOnce) {
    const Outcome out = watch(babble(kRate, 4.0, -20, 31), {});
    EXPECT_EQ(out.verdict, kAnswered);
    EXPECT_LT(out.afterRing, 2.0);
}

// "はい。" and nothing more until the caller speaks: a word is far below VoiceMinSec, and yet the
// line was ringing, stopped, and a voice spoke and waited.
struct ShortAnswerCase {
    const char* name;
    bool ringFirst;
    double wordSec;  // of babble: about half of it is heard as voice
    bool ringAgain;  // the line goes on ringing after the sound
    bool answered;
};

class ShortAnswers : public ::testing::TestWithParam<ShortAnswerCase> {};

TEST_P(ShortAnswers, AWordAfterRingingAndThenQuietIsAPerson) {
    const ShortAnswerCase& c = GetParam();
    for (const bool registeredPrints : {false, true}) {
        const std::vector<Fingerprint> prints =
            registeredPrints ? std::vector<Fingerprint>{registered("混雑", 6)}
                             : std::vector<Fingerprint>{};
        Detector d(DefaultConfig());
        Feeder feed(d);
        feed.silence(50);
        if (c.ringFirst) {
            feed.tone(50, 9);
            feed.silence(100);
        }
        d.Push(babble(kRate, c.wordSec, -20, 40));
        feed.silence(10);
        if (c.ringAgain) {
            feed.tone(50, 9);
        }
        feed.silence(100);
        const Verdict verdict = d.Decide(true, true, prints, kHoldSec);
        EXPECT_EQ(verdict.code == VerdictAnswered, c.answered)
            << (registeredPrints ? "registered: " : "none: ") << verdict.reason;
        EXPECT_EQ(d.status().VoiceDetected, c.answered);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandardVoice, ShortAnswers,
    ::testing::Values(ShortAnswerCase{"Hai", true, 0.8, false, true},
                      ShortAnswerCase{"Moshimoshi", true, 1.2, false, true},
                      ShortAnswerCase{"AClickIsNoWord", true, 0.1, false, false},
                      ShortAnswerCase{"RingingGoesOn", true, 0.8, true, false},
                      ShortAnswerCase{"NoRingingBefore", false, 0.8, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::detect
