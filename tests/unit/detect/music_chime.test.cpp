#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "detect/detector.hpp"
#include "detect/sound_run.hpp"
#include "detect/spectral_steadiness.hpp"
#include "unit/detect/music_like.hpp"
#include "unit/detect/speech_like.hpp"
#include "unit/detect/v12_config.hpp"

namespace quorvane::detect {
namespace {

using testing::babble;
using testing::chime;
using testing::chordProgression;
using testing::Line;
using testing::mixed;
using testing::Partial;
using testing::partials;

constexpr double kHoldSec = 2.2;

}  // namespace

// Verdicts in failure messages as code and reason.
void PrintTo(const Verdict& v, std::ostream* os) {
    *os << v.code << " " << v.reason;
}

namespace {

constexpr std::size_t kTick = testing::kMusicRate / 20;  // the call watch asks every 50 ms

Config at48k(Config cfg = DefaultConfig()) {
    cfg.SampleRate = testing::kMusicRate;
    return cfg;
}

// Feeds the call as the call watch hears it, asking for a verdict every 50 ms, until the first
// verdict that ends the attempt or the end of the call.
struct Heard {
    Verdict verdict;
    double at = 0;                // seconds into the call
    std::set<std::string> kinds;  // every Kind the status showed
    std::set<std::string> reasons;
    bool ringingByMusic = false;
};
Heard listen(const std::vector<float>& call, const Config& cfg = at48k(),
             const std::vector<Fingerprint>& prints = {}) {
    Detector d(cfg);
    Heard out;
    for (std::size_t at = 0; at < call.size(); at += kTick) {
        d.Push(std::span<const float>(call).subspan(at, std::min(kTick, call.size() - at)));
        out.verdict = d.Decide(true, true, prints, kHoldSec);
        out.at = static_cast<double>(at + kTick) / testing::kMusicRate;
        out.kinds.insert(d.status().Kind);
        out.reasons.insert(out.verdict.reason);
        out.ringingByMusic = out.ringingByMusic || d.ringingByMusic();
        if (out.verdict.code != VerdictNone) {
            break;
        }
    }
    return out;
}

// The steadiness of the partials of every voice frame of a sound, as the detector measured it.
std::vector<double> steadinessOf(const std::vector<float>& sound) {
    Detector d(at48k());
    std::vector<double> values;
    const auto frame = static_cast<std::size_t>(d.frameLen());
    for (std::size_t at = 0; at + frame <= sound.size(); at += frame) {
        d.Push(std::span<const float>(sound).subspan(at, frame));
        if (d.lastFrame().kind == FrameKind::Voice) {
            values.push_back(d.lastFrame().steadiness.partials);
        }
    }
    return values;
}

double shareAtLeast(const std::vector<double>& values, double level) {
    const auto n = std::ranges::count_if(values, [&](double v) { return v >= level; });
    return values.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(values.size());
}

// Envelope and partials alike: 1 for the same shape 100 ms later at any level, 0 for a shape
// that shares no bin with it, 0 before there is a frame to compare with.
TEST(SpectralSteadiness, ComparesWithTheSpectrumOneHundredMillisecondsBefore) {
    SpectralSteadiness steady(8);
    const std::vector<double> a{16, 0, 0, 0, 4, 0, 0, 0};
    const std::vector<double> b{0, 0, 16, 0, 0, 0, 4, 0};
    const std::vector<double> louderA{1600, 0, 0, 0, 400, 0, 0, 0};
    const auto expectBoth = [](SpectralSteadiness::Likeness l, double want, const char* what) {
        EXPECT_NEAR(l.envelope, want, 1e-12) << what;
        EXPECT_NEAR(l.partials, want, 1e-12) << what;
    };
    for (std::size_t i = 0; i < SpectralSteadiness::kLagFrames; ++i) {
        expectBoth(steady.push(a), 0.0, "no frame to compare with yet");
    }
    expectBoth(steady.push(louderA), 1.0, "the same shape, louder");
    for (std::size_t i = 0; i + 1 < SpectralSteadiness::kLagFrames; ++i) {
        expectBoth(steady.push(b), 0.0, "compared with a");
    }
    expectBoth(steady.push(b), 0.0, "compared with the louder a");
    expectBoth(steady.push(b), 1.0, "now compared with b");
    expectBoth(steady.push(std::vector<double>(8, 0.0)), 0.0, "silence is like nothing");
}

// A slow talker holds the envelope of a vowel, but not its harmonics: what stands out of the
// envelope moves when the pitch does.
TEST(SpectralSteadiness, PartialsFollowThePeaksNotTheEnvelope) {
    SpectralSteadiness steady(16);
    // Harmonics every four bins under one broad hump, then the pitch slides by a bin.
    std::vector<double> first(16, 1.0);
    std::vector<double> slid(16, 1.0);
    for (std::size_t k = 2; k < 16; k += 4) {
        first[k] = 9.0;
        slid[k + 1] = 9.0;
    }
    for (std::size_t i = 0; i < SpectralSteadiness::kLagFrames; ++i) {
        steady.push(first);
    }
    const SpectralSteadiness::Likeness l = steady.push(slid);
    EXPECT_GT(l.envelope, 0.5);
    EXPECT_LT(l.partials, 0.1);
}

TEST(SoundFeatures, ChordsAndChimesHoldTheirPartialsAVoiceDoesNot) {
    const std::vector<double> music = steadinessOf(Line{}.add(chordProgression(4.0, -20)).take());
    const std::vector<double> bell = steadinessOf(Line{}.add(chime(1.0, -20)).take());
    const std::vector<double> voice = steadinessOf(Line{}.add(babble(48000, 4.0, -20, 5)).take());
    ASSERT_GT(music.size(), 50u);
    ASSERT_GT(bell.size(), 20u);
    ASSERT_GT(voice.size(), 50u);
    EXPECT_GT(shareAtLeast(music, 0.45), 0.6);
    EXPECT_GT(shareAtLeast(bell, 0.45), 0.6);
    EXPECT_LT(shareAtLeast(voice, 0.45), 0.2);
}

namespace {

// One voice frame of a stretch, steady or not, at the level of a voice that rises and falls with
// its syllables.
SoundRun::Change voiceFrame(SoundRun& run, std::int64_t& f, bool steady) {
    const double level = f % 2 == 0 ? -20.0 : -26.0;
    return run.push(f++, {.voice = true, .steady = steady, .periodic = true, .level = level});
}

}  // namespace

// The judgement of a stretch of sound, frame by frame: 13 of the newest 25 voice frames steady
// turn it, fewer than 5 turn it back; before 10 voice frames nothing is judged.
TEST(SoundRun, JudgesTheNewestVoiceFramesWithHysteresis) {
    SoundRun run;
    std::int64_t f = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(voiceFrame(run, f, true), SoundRun::Change::None) << i;
    }
    EXPECT_EQ(voiceFrame(run, f, true), SoundRun::Change::BecameNonSpeech);
    EXPECT_EQ(run.nonSpeechFrom(), 0);
    // Unsteady frames: the window of 25 needs fewer than 5 steady ones to turn back.
    int turnedAfter = 0;
    for (int i = 1; i <= 25; ++i) {
        if (voiceFrame(run, f, false) == SoundRun::Change::BecameSpeech) {
            turnedAfter = i;
            break;
        }
    }
    EXPECT_EQ(turnedAfter, 21);  // 10 steady + 21 unsteady: the window holds 4 steady
    EXPECT_FALSE(run.nonSpeech());
    EXPECT_EQ(run.runFrom(), f - 1);
}

// Music that has played for a second has unsteady moments of its own: only a window with at
// most two steady frames turns it back into speech.
TEST(SoundRun, SettledMusicTurnsBackOnlyForAVoiceThatHoldsNothing) {
    for (const int steadyInWindow : {2, 3, 6}) {
        SoundRun run;
        std::int64_t f = 0;
        for (int i = 0; i < 60; ++i) {
            voiceFrame(run, f, true);
        }
        ASSERT_TRUE(run.nonSpeech());
        for (int i = 0; i < 25; ++i) {
            voiceFrame(run, f, i < steadyInWindow);
        }
        EXPECT_EQ(run.nonSpeech(), steadyInWindow >= 3) << steadyInWindow;
    }
}

// A voice that starts after a breath of quiet in the music is judged on its own frames; straight
// on from the last note it must first push the notes out of the window.
TEST(SoundRun, ABreakInTheMusicStartsAFreshWindow) {
    struct Case {
        std::int64_t breakFrames;
        bool speechAfterTenFrames;
    };
    for (const Case c : {Case{0, false}, Case{5, false}, Case{15, true}}) {
        SoundRun run;
        std::int64_t f = 0;
        for (int i = 0; i < 100; ++i) {
            voiceFrame(run, f, true);
        }
        f += c.breakFrames;
        for (int i = 0; i < 10; ++i) {
            voiceFrame(run, f, false);
        }
        EXPECT_EQ(!run.nonSpeech(), c.speechAfterTenFrames) << c.breakFrames;
        EXPECT_EQ(run.nonSpeechFrom(), 0) << c.breakFrames;
    }
}

// Sound whose level hardly moves for half a second is no voice, however its harmonics move; a
// level that rises and falls as syllables do is judged on its harmonics.
TEST(SoundRun, SoundWhoseLevelHardlyMovesIsNoVoice) {
    struct Case {
        double stepDb;  // level change from one frame to the next
        bool nonSpeech;
    };
    for (const Case c : {Case{0.0, true}, Case{0.8, true}, Case{1.5, false}, Case{6.0, false}}) {
        SoundRun run;
        for (std::int64_t f = 0; f < 25; ++f) {
            run.push(
                f,
                {.voice = true, .periodic = true, .level = f % 2 == 0 ? -20.0 : -20.0 - c.stepDb});
        }
        EXPECT_EQ(run.nonSpeech(), c.nonSpeech) << c.stepDb;
    }
}

// A voice is voiced in some of its frames: a stretch with hardly any pitch is no voice, and music
// turns back only for sound with some.
TEST(SoundRun, SoundWithoutPitchIsNoVoice) {
    struct Case {
        bool afterMusic;
        int periodic;  // of the 25 unsteady frames judged
        bool nonSpeech;
    };
    for (const Case c : {Case{false, 0, true}, Case{false, 2, true}, Case{false, 3, false},
                         Case{true, 2, true}, Case{true, 7, true}, Case{true, 8, false}}) {
        SoundRun run;
        std::int64_t f = 0;
        // Notes without pitch, so that what the window counts is the new sound's.
        for (int i = 0; c.afterMusic && i < 60; ++i) {
            run.push(f, {.voice = true, .steady = true, .level = f % 2 == 0 ? -20.0 : -26.0});
            ++f;
        }
        for (int i = 0; i < 25; ++i) {
            run.push(f, {.voice = true,
                         .periodic = i % 3 == 0 && i / 3 < c.periodic,
                         .level = f % 2 == 0 ? -20.0 : -26.0});
            ++f;
        }
        EXPECT_EQ(run.nonSpeech(), c.nonSpeech) << c.afterMusic << " " << c.periodic;
    }
}

TEST(SoundRun, APauseEndsTheStretchButMusicCarriesOn) {
    // A chime of 20 steady frames, a pause of 0.6 s, then unsteady voice: judged afresh.
    SoundRun run;
    std::int64_t f = 0;
    for (int i = 0; i < 20; ++i) {
        voiceFrame(run, f, true);
    }
    ASSERT_TRUE(run.nonSpeech());
    f += 30;
    voiceFrame(run, f, false);
    EXPECT_FALSE(run.nonSpeech());

    // Music of 2 s pausing for 1 s: still music when it resumes, from where it began.
    SoundRun music;
    f = 0;
    for (int i = 0; i < 100; ++i) {
        voiceFrame(music, f, true);
    }
    f += 50;
    voiceFrame(music, f, false);
    EXPECT_TRUE(music.nonSpeech());
    EXPECT_EQ(music.nonSpeechFrom(), 0);
}

// A notification sound in the first pause of the ringing: no answer, the attempt goes on ringing.
TEST(MusicAndChimes, AChimeWhileRingingIsNoAnswer) {
    for (const double level : {-26.0, -16.0}) {
        const Heard heard = listen(Line{}
                                       .quiet(0.5)
                                       .ring()
                                       .quiet(0.3)
                                       .add(chime(1.0, level))
                                       .quiet(2.7)
                                       .ring()
                                       .quiet(2)
                                       .take());
        EXPECT_EQ(heard.verdict, (Verdict{VerdictNone, "呼出中"})) << level;
        EXPECT_TRUE(heard.kinds.contains("効果音")) << level;
        EXPECT_FALSE(heard.ringingByMusic);
    }
}

// A crumpling or rustling notification sound: noise that rises and falls like syllables but has
// no pitch.
TEST(MusicAndChimes, ARustleWhileRingingIsNoAnswer) {
    std::vector<float> rustle(static_cast<std::size_t>(1.2 * testing::kMusicRate));
    testing::NoiseSource noise(17);
    double gain = 1.0;
    for (std::size_t i = 0; i < rustle.size(); ++i) {
        if (i % (testing::kMusicRate / 40) == 0) {
            gain = std::pow(10.0, (noise.next() - 1.0) * 0.75);  // 0 to −30 dB every 25 ms
        }
        rustle[i] = static_cast<float>(gain * noise.next());
    }
    testing::levelTo(rustle, -16.0);
    const Heard heard =
        listen(Line{}.quiet(0.5).ring().quiet(0.3).add(rustle).quiet(2.5).ring().quiet(2).take());
    EXPECT_EQ(heard.verdict, (Verdict{VerdictNone, "呼出中"}));
}

TEST(MusicAndChimes, APersonAnsweringAfterAChimeIsAnswered) {
    const Heard heard = listen(Line{}
                                   .quiet(0.5)
                                   .ring()
                                   .quiet(0.3)
                                   .add(chime(1.0, -16))
                                   .quiet(1.0)
                                   .add(babble(48000, 1.5, -20, 9))
                                   .quiet(2)
                                   .take());
    EXPECT_EQ(heard.verdict, (Verdict{VerdictAnswered, "相手の応答音声を検出"}));
}

// Music instead of the ringing tone: ringing, never an announcement.
TEST(MusicAndChimes, MusicBeforeAnyRingingIsRinging) {
    const Heard heard = listen(Line{}.quiet(0.5).add(chordProgression(15.0, -20)).take());
    EXPECT_EQ(heard.verdict, (Verdict{VerdictNone, "呼出中（音楽）"}));
    EXPECT_TRUE(heard.ringingByMusic);
    EXPECT_TRUE(heard.kinds.contains("音楽"));
    EXPECT_FALSE(heard.reasons.contains("呼出音の前に音声（アナウンス）"));
}

TEST(MusicAndChimes, APersonAfterRingbackMusicIsAnswered) {
    for (const double pause : {0.0, 0.6}) {
        const Heard heard = listen(Line{}
                                       .quiet(0.5)
                                       .add(chordProgression(6.0, -20))
                                       .quiet(pause)
                                       .add(babble(48000, 3.0, -20, 11))
                                       .quiet(2)
                                       .take());
        EXPECT_EQ(heard.verdict, (Verdict{VerdictAnswered, "相手の応答音声を検出"})) << pause;
        EXPECT_GT(heard.at, 6.5) << pause;
    }
}

// A short answer straight after the music whose first vowel has the pitch of the note fading out
// under it: that vowel compared with the fading note, not with itself, and held the judgement on
// music for as long as it stayed in the window.
TEST(MusicAndChimes, AVoiceOnThePitchOfTheFadingNoteIsNoHeldNote) {
    const Detector d(at48k());
    std::vector<Partial> vowel;
    for (int h = 1; h <= 8; ++h) {
        vowel.push_back({.hz = 220.0 * h, .gain = 1.0 - 0.08 * h});
    }
    const Heard heard = listen(Line{}
                                   .quiet(0.5)
                                   .add(chordProgression(3.0, -20))
                                   .add(partials(d, 6, vowel, -45))
                                   .add(partials(d, 5, vowel, -20))
                                   .add(babble(48000, 0.4, -20, 5))
                                   .quiet(2.5)
                                   .take());
    EXPECT_EQ(heard.verdict, (Verdict{VerdictAnswered, "相手の応答音声を検出"}));
}

// A tone shorter than a quarter second is no tone of the line, also when the frames after it that
// wait for it to go on are quiet: a note amid a voice before any ringing leaves the voice an
// announcement. Counted as tone, those frames made it a ring, and the voice a person.
TEST(MusicAndChimes, ANoteShorterThanAToneLeavesTheVoiceBeforeRinging) {
    const Heard heard = listen(Line{}
                                   .quiet(0.5)
                                   .add(babble(48000, 0.6, -20, 21))
                                   .ring(0.22)
                                   .quiet(0.1)
                                   .add(babble(48000, 3.0, -20, 22))
                                   .take());
    EXPECT_EQ(heard.verdict, (Verdict{VerdictAnnouncement, "呼出音の前に音声（アナウンス）"}));
}

// The opening of a track can pass for a voice, its notes too short for tones; a note held that
// long amid it keeps the announcement waiting for the music judgement, as steady frames do.
TEST(MusicAndChimes, AHeldNoteAmidAVoiceBeforeRingingWaitsForTheMusic) {
    const Heard heard = listen(Line{}
                                   .quiet(0.5)
                                   .add(babble(48000, 0.7, -20, 23))
                                   .ring(0.2)
                                   .add(babble(48000, 0.5, -20, 24))
                                   .add(chordProgression(8.0, -20))
                                   .take());
    EXPECT_EQ(heard.verdict, (Verdict{VerdictNone, "呼出中（音楽）"}));
    EXPECT_TRUE(heard.ringingByMusic);
    EXPECT_FALSE(heard.reasons.contains("呼出音の前に音声（アナウンス）"));
}

// A network announcement with music under it is still an announcement before any ringing.
TEST(MusicAndChimes, SpeechOverMusicBeforeRingingIsAnAnnouncement) {
    const std::vector<float> voice = babble(48000, 4.0, -20, 13);
    const Heard heard =
        listen(Line{}.quiet(0.5).add(mixed(voice, chordProgression(4.0, -20), -10)).take());
    EXPECT_EQ(heard.verdict, (Verdict{VerdictAnnouncement, "呼出音の前に音声（アナウンス）"}));
}

// A queue picks up and plays its hold music: that is an answer.
TEST(MusicAndChimes, MusicAfterRingingIsAnswered) {
    const Heard heard =
        listen(Line{}.quiet(0.5).ring().quiet(2).add(chordProgression(8.0, -20)).take());
    EXPECT_EQ(heard.verdict.code, VerdictAnswered);
}

// Version 1.2.0 heard music as voice, and its rules stay as they were.
TEST(MusicAndChimes, TheRulesOfVersion12AreUnchanged) {
    const Heard heard = listen(Line{}.quiet(0.5).add(chordProgression(6.0, -20)).take(),
                               at48k(testing::v12Config()));
    EXPECT_EQ(heard.verdict, (Verdict{VerdictAnnouncement, "呼出音の前に音声（アナウンス）"}));
    EXPECT_FALSE(heard.kinds.contains("音楽"));
    EXPECT_FALSE(heard.ringingByMusic);
}

}  // namespace
}  // namespace quorvane::detect
