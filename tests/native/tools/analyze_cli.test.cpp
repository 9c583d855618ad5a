// End-to-end runs of quorvane-analyze over audio made by quorvane-gen-call.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "native/tools/tool_run.hpp"

namespace quorvane::tools::testing {
namespace {

using json = nlohmann::ordered_json;

const std::string kGreeting = "voice:もしもし、おでんわ ありがとうございます";
// Said without a held vowel, so that no part of it passes for a tone before the voice counts.
const std::string kAnnouncement = "voice:ただいま でんわが たいへん こみあって おります";

// The order counts too: ordered_json keeps the keys as they were written, and verdictOf compares
// the whole list.
const std::vector<std::string> kStatusKeys = {
    "levelDb",     "peakHz",   "kind",          "ringCount",       "busy",
    "longTone",    "voiceSec", "voiceDetected", "voiceBeforeRing", "lastToneOn",
    "lastToneOff", "fpName",   "fpScore",       "elapsedSec",      "activeSec"};

// Checks the shape every run ends with and returns the verdict line.
json verdictOf(const RunResult& r) {
    // These are EXPECT checks because the function returns a value, which the ASSERT macros do not
    // allow.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = jsonLines(r.out);
    if (lines.empty()) {
        ADD_FAILURE() << "no output";
        // An empty object lets callers that read with a default, such as value("code", -1), report
        // a mismatch after the failure above.
        return json::object();
    }
    const json& verdict = lines.back();
    EXPECT_EQ(verdict.value("event", ""), "verdict");
    // The verdict has to be the last line and also the only one of its kind, even when the run
    // goes on after it.
    EXPECT_EQ(eventsNamed(lines, "verdict").size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : verdict.at("status").items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, kStatusKeys);
    return verdict;
}

// One call and what the analysis must say about it. The steps and genOptions go to the generator,
// the analyzeOptions to the analyser.
struct Scenario {
    std::string name;
    std::vector<std::string> steps;
    std::vector<std::string> genOptions;
    std::vector<std::string> analyzeOptions;
    // In the cases below 1 is a busy tone, 2 an announcement, 3 a continuous tone and 4 a person
    // answering; 0 means the sound ended without any of these.
    int code;
    std::string reason;
    // Further checks on all output lines, or null when code and reason say enough.
    std::function<void(const std::vector<json>& lines)> more;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// The scratch fixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AnalyzeScenario : public ScratchDirTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(AnalyzeScenario, GivesTheVerdictOfTheCallWatch) {
    const Scenario& s = GetParam();
    const fs::path wav = generate("call.wav", s.steps, s.genOptions);
    // The options are copied because the parameter is const and the path of the sound file still
    // has to be added.
    std::vector<std::string> args(s.analyzeOptions);
    args.push_back(wav.string());
    const RunResult r = analyze(args);
    const json verdict = verdictOf(r);
    // The default of -1 is no verdict code, so a missing code fails the comparison.
    EXPECT_EQ(verdict.value("code", -1), s.code);
    EXPECT_EQ(verdict.value("reason", ""), s.reason);
    // Calling an empty std::function would throw, so cases with a null check stop here.
    if (s.more) {
        s.more(jsonLines(r.out));
    }
}

// The lines must not be empty, and the reference is good only as long as the vector lives.
const json& last(const std::vector<json>& lines) {
    return lines.back();
}

// The checks are generic lambdas, so the type of lines depends on a template parameter and get
// needs the template keyword in front of it.
INSTANTIATE_TEST_SUITE_P(
    Calls, AnalyzeScenario,
    ::testing::Values(
        Scenario{"Busy",
                 {"busy:4"},
                 {},
                 {},
                 1,
                 "話中音を検出",
                 [](const auto& lines) {
                     // Recognised 0.2 s into the second burst.
                     EXPECT_NEAR(last(lines).at("t").template get<double>(), 1.2, 0.06);
                     ASSERT_EQ(eventsNamed(lines, "busy").size(), 1u);
                     const auto tones = eventsNamed(lines, "tone");
                     // The run ends at 1.2 s, inside the second burst. Only the first burst has
                     // finished by then, so there is one tone event, 0.5 s long.
                     ASSERT_EQ(tones.size(), 1u);
                     EXPECT_DOUBLE_EQ(tones[0].at("sec").template get<double>(), 0.5);
                     // The pitch is read from spectrum bins, and 47 Hz is just over one bin of
                     // 1024 at 48 kHz: 48000 / 1024 = 46.875.
                     EXPECT_NEAR(tones[0].at("hz").template get<double>(), 400.0, 47.0);
                 }},
        Scenario{"RingingThenVoice",
                 {"ring:2", kGreeting},
                 {},
                 {},
                 4,
                 "相手の応答音声を検出",
                 [](const auto& lines) {
                     const json& st = last(lines).at("status");
                     EXPECT_EQ(st.at("ringCount"), 2);
                     EXPECT_EQ(st.at("voiceBeforeRing"), false);
                     const auto voice = eventsNamed(lines, "voice");
                     ASSERT_EQ(voice.size(), 1u);
                     EXPECT_EQ(voice[0].at("beforeRing"), false);
                     // Each ring step lasts 3 s, so the voice cannot begin before 6 s.
                     EXPECT_GT(voice[0].at("t").template get<double>(), 6.0);
                 }},
        Scenario{"VoiceBeforeRinging",
                 {"silence:0.5", kAnnouncement},
                 {},
                 {},
                 2,
                 "呼出音の前に音声（アナウンス）",
                 [](const auto& lines) {
                     EXPECT_EQ(last(lines).at("status").at("voiceBeforeRing"), true);
                     EXPECT_EQ(last(lines).at("status").at("ringCount"), 0);
                 }},
        Scenario{"VoiceBeforeRingingNotAnAnnouncementWhenOff",
                 {"silence:0.5", kAnnouncement},
                 {},
                 {"--voice-before-ring=off"},
                 4,
                 "相手の応答音声を検出",
                 nullptr},
        Scenario{"ContinuousTone",
                 {"tone:6"},
                 {},
                 {},
                 3,
                 "連続トーンを検出",
                 [](const auto& lines) {
                     // The tone lasts 6 s, but the run stops with the verdict at 4 s.
                     EXPECT_NEAR(last(lines).at("t").template get<double>(), 4.0, 0.06);
                     EXPECT_EQ(eventsNamed(lines, "longTone").size(), 1u);
                 }},
        Scenario{"ContinuousToneWithoutItsVerdict",
                 {"tone:6"},
                 {},
                 {"--long-tone-redial", "off"},
                 0,
                 "発信中",
                 [](const auto& lines) {
                     // The option removes only the verdict. The tone is still recognised and shown
                     // in the status, and the run goes on to the end of the sound at 6 s.
                     EXPECT_EQ(last(lines).at("status").at("longTone"), true);
                     EXPECT_NEAR(last(lines).at("t").template get<double>(), 6.0, 0.001);
                 }},
        Scenario{"RingingAlone",
                 {"ring:3"},
                 {},
                 {},
                 0,
                 "呼出中",
                 [](const auto& lines) {
                     EXPECT_EQ(last(lines).at("status").at("ringCount"), 3);
                     const auto rings = eventsNamed(lines, "ring");
                     ASSERT_EQ(rings.size(), 3u);
                     for (std::size_t i = 0; i < rings.size(); ++i) {
                         // The events carry a running count from 1, one ahead of the index.
                         EXPECT_EQ(rings[i].at("count"), i + 1);
                     }
                     // A ring is a tone as well, so each one is reported under both names.
                     EXPECT_EQ(eventsNamed(lines, "tone").size(), 3u);
                     // Without a verdict the whole sound is read: three rings of 3 s.
                     EXPECT_NEAR(last(lines).at("t").template get<double>(), 9.0, 0.001);
                 }},
        Scenario{"Stereo44100Hz24Bit",
                 {"ring:2", kGreeting},
                 {"--rate", "44100", "--channels", "2", "--format", "s24", "--noise", "-65"},
                 {},
                 4,
                 "相手の応答音声を検出",
                 [](const auto& lines) {
                     // Both rings must still be counted with the noise, the second channel and the
                     // other sample format.
                     EXPECT_EQ(last(lines).at("status").at("ringCount"), 2);
                     // 400 Hz lands in bin 9 of 1024 at 44100 Hz.
                     EXPECT_NEAR(eventsNamed(lines, "tone").at(0).at("hz").template get<double>(),
                                 387.598, 0.001);
                 }},
        Scenario{"Mono8000HzFloat",
                 {"busy:3"},
                 {"--rate", "8000", "--format", "float"},
                 {},
                 1,
                 "話中音を検出",
                 nullptr}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

class AnalyzeRun : public ScratchDirTest {};

TEST_F(AnalyzeRun, RegisteredAnnouncementHeardAfterRingingIsAnAnnouncement) {
    // The registered sound and the end of the call are generated from the same words, so only the
    // ringing in front of them differs.
    const fs::path announcement = generate("announcement.wav", {kAnnouncement});
    const fs::path call = generate("call.wav", {"ring:2", kAnnouncement});

    // Without the fingerprint the same call passes for a person answering.
    EXPECT_EQ(verdictOf(analyze({call.string()})).value("code", -1), 4);

    // The option takes the name and the file joined by an equals sign, and the name returns in the
    // reason and in fpName.
    const RunResult r = analyze({"--fingerprint", "混雑=" + announcement.string(), call.string()});
    const json verdict = verdictOf(r);
    EXPECT_EQ(verdict.value("code", -1), 2);
    EXPECT_EQ(verdict.value("reason", ""), "登録音声「混雑」と一致");
    EXPECT_EQ(verdict.at("status").at("fpName"), "混雑");
    // Matched as soon as its alignment has held, by then well above what people reach (0.45).
    EXPECT_GE(verdict.at("status").at("fpScore").get<double>(), 0.6);

    const auto lines = jsonLines(r.out);
    // Registration is reported before anything about the call itself.
    EXPECT_EQ(lines.front().value("event", ""), "registered");
    EXPECT_EQ(lines.front().value("name", ""), "混雑");
    EXPECT_GE(lines.front().value("frames", 0), 75);
    const auto scores = eventsNamed(lines, "fingerprint");
    ASSERT_FALSE(scores.empty());
    // The scores are reported along the way, and the last of them has to be high enough to go with
    // the verdict.
    EXPECT_GE(scores.back().at("score").get<double>(), 0.6);
}

TEST_F(AnalyzeRun, FullGoesOnAfterTheVerdictAndStillEndsWithTheFirstOne) {
    // The busy tone is recognised within its 2 s, so the rings are reached only by a run that does
    // not stop there.
    const fs::path call = generate("call.wav", {"busy:2", "ring:2"});

    const auto stopped = jsonLines(analyze({call.string()}).out);
    EXPECT_TRUE(eventsNamed(stopped, "ring").empty());

    const RunResult r = analyze({"--full", call.string()});
    const json verdict = verdictOf(r);
    EXPECT_EQ(verdict.value("code", -1), 1);
    // The whole object is compared, time and status included, so --full has to keep the verdict as
    // it stood at that moment and not refresh it at the end.
    EXPECT_EQ(verdict, stopped.back());
    const auto lines = jsonLines(r.out);
    const auto rings = eventsNamed(lines, "ring");
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_GT(rings[0].at("t").get<double>(), verdict.at("t").get<double>());
}

TEST_F(AnalyzeRun, FramesSeesEveryFrameWithoutChangingTheVerdict) {
    const fs::path call = generate("call.wav", {"busy:3"}, {"--rate", "44100"});
    // The run without --frames is the reference: looking at single frames must leave time, status
    // and reason as they are.
    const json blockwise = verdictOf(analyze({call.string()}));

    const RunResult r = analyze({"--frames", call.string()});
    const json verdict = verdictOf(r);
    EXPECT_EQ(verdict, blockwise);
    const auto frames = eventsNamed(jsonLines(r.out), "frame");
    // Every frame up to the block of the verdict, numbered from 0 without a gap.
    ASSERT_EQ(frames.size(), 60u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Stops at the first gap, since every later number would be wrong too.
        ASSERT_EQ(frames[i].at("n"), i);
    }
    // Frame 10 covers 0.20 to 0.22 s, inside the first burst of 0.5 s. Frame 40, checked below,
    // covers 0.80 to 0.82 s, inside the pause before the second burst at 1.0 s.
    EXPECT_EQ(frames[10].at("kind"), "トーン");
    EXPECT_NEAR(frames[10].at("levelDb").get<double>(), -20.0, 0.5);
    EXPECT_EQ(frames[40].at("kind"), "無音");
    // A frame is stamped with its end, so the first one says 0.02 and not 0.
    EXPECT_NEAR(frames[0].at("t").get<double>(), 0.02, 1e-9);
}

// A command line that must be refused before any result is printed.
struct BadRun {
    std::string name;
    std::vector<std::string> args;  // "{ok}", "{tone}", "{text}" stand for files made by the test
};

void PrintTo(const BadRun& b, std::ostream* os) {
    *os << b.name;
}

class AnalyzeRefuses : public ScratchDirTest, public ::testing::WithParamInterface<BadRun> {};

TEST_P(AnalyzeRefuses, WithExitStatus2AndOneLineOnStderr) {
    // All three files are made for each case, so the only thing wrong is what the case itself
    // names.
    const fs::path ok = generate("ok.wav", {"silence:0.2"});
    // A proper sound file, but with no voice in it to register as a fingerprint.
    const fs::path tone = generate("tone.wav", {"tone:2"});
    const fs::path text = file("notes.txt");
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the analyser runs.
    std::ofstream(text) << "not a sound file\n";
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
        std::string arg = a;
        for (const auto& [mark, path] :
             {std::pair{std::string("{ok}"), ok}, std::pair{std::string("{tone}"), tone},
              std::pair{std::string("{text}"), text}}) {
            if (const auto at = arg.find(mark); at != std::string::npos) {
                // Only the mark is replaced and the rest of the argument stays: "{ok}.missing"
                // becomes the path of a file that does not exist, and "a={tone}" keeps its name.
                arg.replace(at, mark.size(), path.string());
            }
        }
        args.push_back(arg);
    }
    const RunResult r = analyze(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // Has to be fatal: with empty text, size() - 1 wraps round to npos, which is also what find
    // returns, and the next check would pass.
    ASSERT_FALSE(r.err.empty());
    // The first newline must be the last character, which means exactly one complete line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(r.err.rfind("quorvane-analyze: ", 0), 0u) << r.err;
}

// The first cases break the command line itself: unknown or misspelt options, missing values, too
// few or too many files. The later ones are well formed but name a file that is absent, is no
// sound, or holds no voice. All of them share the same exit status and one-line message.
INSTANTIATE_TEST_SUITE_P(
    BadInput, AnalyzeRefuses,
    ::testing::Values(BadRun{"UnknownOption", {"--loud", "{ok}"}},
                      BadRun{"OnOffMisspelt", {"--voice-before-ring=yes", "{ok}"}},
                      BadRun{"NumberNotANumber", {"--silence-db", "quiet", "{ok}"}},
                      BadRun{"NumberMissing", {"{ok}", "--fp-threshold"}},
                      BadRun{"FlagWithValue", {"--full=on", "{ok}"}},
                      BadRun{"FingerprintWithoutFile", {"--fingerprint", "name", "{ok}"}},
                      BadRun{"NoFile", {"--full"}}, BadRun{"TwoFiles", {"{ok}", "{ok}"}},
                      BadRun{"MissingFile", {"{ok}.missing"}}, BadRun{"NotASoundFile", {"{text}"}},
                      BadRun{"FingerprintFileMissing", {"--fingerprint", "a={ok}.missing", "{ok}"}},
                      BadRun{"FingerprintWithoutVoice", {"--fingerprint", "a={tone}", "{ok}"}}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane::tools::testing
