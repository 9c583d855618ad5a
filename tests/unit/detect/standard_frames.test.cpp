#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/speech_like.hpp"
#include "unit/detect/synth_audio.hpp"
#include "unit/detect/v12_config.hpp"

namespace quorvane::detect {
namespace {

using testing::amplitudeOf;
using testing::babble;
using testing::Partial;
using testing::v12Config;

Config standardAt(int rate) {
    Config cfg = DefaultConfig();
    cfg.SampleRate = rate;
    return cfg;
}

// Kinds of the frames after the first few (the window has settled), by count.
std::map<FrameKind, int> kindsOf(Detector& d, const std::vector<float>& audio) {
    std::map<FrameKind, int> kinds;
    const auto len = static_cast<std::size_t>(d.frameLen());
    for (std::size_t at = 0; at + len <= audio.size(); at += len) {
        d.Push(std::span<const float>(audio).subspan(at, len));
        if (at >= 5 * len) {
            ++kinds[d.lastFrame().kind];
        }
    }
    return kinds;
}

const std::vector<Partial> kTone{{400, 1}};
// A vowel whose first harmonic holds ~85 % of the energy: concentrated enough for the old
// rules' tone test, but its other harmonics stand only 9 and 14 dB down.
const std::vector<Partial> kVowel{{400, 1}, {800, 0.35}, {1200, 0.2}};

struct FrameCase {
    const char* name;
    std::vector<Partial> parts;
    double dbfs;
    double noiseDbfs;
    double am;
    bool tone;  // every settled frame a tone under the standard rules, or none of them
};

class StandardFrames : public ::testing::TestWithParam<std::tuple<FrameCase, int>> {};

TEST_P(StandardFrames, TelephoneTonesStayTonesAndVowelsNeverAreTones) {
    const auto& [c, rate] = GetParam();
    Detector d(standardAt(rate));
    auto kinds = kindsOf(d, testing::partials(d, 60, c.parts, c.dbfs, c.noiseDbfs, c.am));
    const std::string counts = "tone " + std::to_string(kinds[FrameKind::Tone]) + ", voice " +
                               std::to_string(kinds[FrameKind::Voice]) + ", silence " +
                               std::to_string(kinds[FrameKind::Silence]);
    if (c.tone) {
        EXPECT_EQ(kinds[FrameKind::Tone], 55) << counts;
    } else {
        // A vowel held this long becomes the floor of the line after half a second; until then
        // it is voice, and never a tone.
        EXPECT_EQ(kinds[FrameKind::Tone], 0) << counts;
        EXPECT_GE(kinds[FrameKind::Voice], 19) << counts;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardFrames,
    ::testing::Combine(::testing::Values(FrameCase{"LoudTone", kTone, -10, -240, 0, true},
                                         FrameCase{"QuietTone", kTone, -45, -240, 0, true},
                                         FrameCase{"ToneOverNoise", kTone, -35, -55, 0, true},
                                         FrameCase{"Ringing", kTone, -25, -240, 16, true},
                                         FrameCase{"Vowel", kVowel, -20, -240, 0, false},
                                         FrameCase{"VowelOverNoise", kVowel, -25, -60, 0, false}),
                       ::testing::Values(8000, 44100, 48000)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "At" +
               std::to_string(std::get<1>(info.param));
    });

TEST(StandardFrames, TheOldRulesTookTheVowelForATone) {
    Config cfg = v12Config();
    Detector d(cfg);
    auto kinds = kindsOf(d, testing::partials(d, 60, kVowel, -20));
    EXPECT_EQ(kinds[FrameKind::Tone], 55);
}

// Steady hiss above the silence threshold fills the gaps of every tone on a noisy line; voice
// must rise above it. The zeros before the call's sound starts must not hide the hiss.
TEST(StandardVoice, SteadyHissIsTheLineNotAVoice) {
    for (const bool standard : {true, false}) {
        Detector d(standard ? DefaultConfig() : v12Config());
        testing::Feeder feed(d);
        feed.silence(100);
        feed.noise(250, -45);
        EXPECT_EQ(d.status().VoiceDetected, !standard) << (standard ? "standard" : "v1.2");
    }
}

// Babble heard over a line's white noise of `hissDb` RMS.
std::vector<float> speechOverHiss(double speechDb, std::uint64_t seed, double hissDb,
                                  std::uint64_t hissSeed) {
    std::vector<float> speech = babble(48000, 1.6, speechDb, seed);
    testing::NoiseSource hiss(hissSeed);
    for (float& s : speech) {
        s += static_cast<float>(amplitudeOf(hissDb) * std::sqrt(3.0) * hiss.next());
    }
    return speech;
}

TEST(StandardVoice, SpeechOverTheHissIsHeard) {
    Detector d(DefaultConfig());
    testing::Feeder feed(d);
    feed.noise(150, -45);
    d.Push(speechOverHiss(-20, 3, -45, 9));
    EXPECT_TRUE(d.status().VoiceDetected);
}

// A quiet line (a floor of −80 dBFS) carries a quiet voice: an announcement 15 dB quieter than
// usual dips below the silence threshold between its loudest syllables, yet stands far above the
// line. The silence threshold still holds where the line itself is louder.
TEST(StandardVoice, QuietSpeechOnAQuietLineIsHeard) {
    for (const bool standard : {true, false}) {
        Detector d(standard ? DefaultConfig() : v12Config());
        testing::Feeder feed(d);
        feed.noise(100, -80);
        d.Push(speechOverHiss(-56, 4, -80, 11));
        EXPECT_EQ(d.status().VoiceDetected, standard) << (standard ? "standard" : "v1.2");
    }
}

// "もしもし、はい、やまだクリニックです。": pauses longer than the old run bridged.
TEST(StandardVoice, VoiceBrokenByPausesAddsUpWithinThreeSeconds) {
    for (const bool standard : {true, false}) {
        Detector d(standard ? DefaultConfig() : v12Config());
        testing::Feeder feed(d);
        feed.silence(50);
        for (int word = 0; word < 3; ++word) {
            d.Push(babble(48000, 0.5, -20, 10 + static_cast<std::uint64_t>(word)));
            feed.silence(30);
        }
        EXPECT_EQ(d.status().VoiceDetected, standard) << (standard ? "standard" : "v1.2");
    }
}

TEST(StandardVoice, VoiceSpreadOverMoreThanFiveSecondsIsNotYetAVoice) {
    Detector d(DefaultConfig());
    testing::Feeder feed(d);
    for (int word = 0; word < 6; ++word) {
        feed.noise(10, -20);  // 0.2 s bursts, 2.2 s apart: at most 0.6 s in any 5 s
        feed.silence(100);
    }
    EXPECT_FALSE(d.status().VoiceDetected);
    EXPECT_LE(d.status().VoiceSec, 0.6);
}

}  // namespace
}  // namespace quorvane::detect
