// Calls the detector once misjudged, run end to end through the built tools under the standard
// rules: real recorded speakers (the asterisk prompt packages, read where Debian installs them)
// and espeak-ng voices, tones through G.711 telephone lines at low levels, and registered
// announcements replayed quietly. scripts/accuracy measures the same kinds of call at scale;
// these rows are the ones that must never regress.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/tools/tool_run.hpp"

namespace quorvane::tools::testing {
namespace {

using json = nlohmann::ordered_json;

// Where the asterisk-core-sounds-*-wav and asterisk-prompt-fr-armelle packages put the prompts.
const fs::path kSounds = "/usr/share/asterisk/sounds";
const std::string kSoundsMark = "{sounds}";

// The voice the announcements below are recorded in; some people answer in it too.
const std::vector<std::string> kAnnouncer = {"--espeak-voice", "ja+f4", "--pitch", "55",
                                             "--speed",        "165"};

struct Recording {
    std::string name;
    std::string text;    // said by the announcer …
    std::string file{};  // … or, when not empty, this real prompt ({sounds} as in the steps)
};

const Recording kUnused{"不使用",
                        "おかけになった でんわばんごうは、げんざい つかわれて おりません。"};
const Recording kBusy{"混雑",
                      "ただいま でんわが たいへん こみあって おります。しばらく たってから "
                      "おかけなおし ください。"};
const Recording kClosed{"受付終了",
                        "ほんじつの うけつけは しゅうりょう いたしました。またの おかけなおしを "
                        "おまちして おります。"};

const Recording kParking{"駐車", "", "{sounds}/en_US_f_Allison/pbx-invalidpark.wav"};
// Armelle's prompt: short words between long pauses, so few frames stand above a line's noise.
const Recording kEnterNumber{"番号入力", "", "{sounds}/fr/vm-enter-num-to-call.gsm"};
// June's prompt of 2.2 s: hardly longer than the stretch of the call compared at a time.
const Recording kLocked{"ロック", "", "{sounds}/fr_CA_f_June/confbridge-locked.wav"};

struct CallRow {
    std::string name;
    std::vector<std::string> steps;  // {sounds} stands for the prompts' folder
    std::vector<std::string> options;
    std::vector<Recording> registered;  // registered from clean recordings at 48000 Hz, -30 dBFS
    int code;
    std::string reasonStart;  // when not empty
};

void PrintTo(const CallRow& row, std::ostream* os) {
    *os << row.name;
}

// The generator's options for a call heard at `rate` through a line with `codec`.
std::vector<std::string> heard(int rate, const std::string& codec, int levelDb,
                               const std::string& noise, std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--rate",  std::to_string(rate),    "--channel", codec,
                                        "--level", std::to_string(levelDb), "--noise",   noise};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

std::string voice(const Recording& recording) {
    return recording.file.empty() ? "voice:" + recording.text : "file:" + recording.file;
}

class CallVerdict : public ScratchDirTest, public ::testing::WithParamInterface<CallRow> {
  protected:
    // The step with the prompts' folder put in; fails the test when the prompt is missing.
    std::string resolve(const std::string& step) {
        const auto at = step.find(kSoundsMark);
        if (at == std::string::npos) {
            return step;
        }
        std::string path = step;
        path.replace(at, kSoundsMark.size(), kSounds.string());
        const fs::path file = path.substr(path.find(':') + 1);
        if (!fs::exists(file)) {
            ADD_FAILURE() << file << " is missing: the asterisk prompt packages are not "
                          << "installed; run scripts/deps (scripts/test installs them)";
        }
        return path;
    }
};

TEST_P(CallVerdict, IsJudgedAsACorrectDetectorMust) {
    const CallRow& row = GetParam();
    std::vector<std::string> steps;
    for (const std::string& step : row.steps) {
        steps.push_back(resolve(step));
    }
    if (HasFailure()) {
        return;
    }
    std::vector<std::string> args = {"--rules=2"};
    for (const Recording& recording : row.registered) {
        std::vector<std::string> clean = {"--rate", "48000", "--level", "-30"};
        if (recording.file.empty()) {
            clean.insert(clean.end(), kAnnouncer.begin(), kAnnouncer.end());
        }
        const std::string step = resolve(voice(recording));
        if (HasFailure()) {
            return;
        }
        const fs::path wav = generate(recording.name + ".wav", {step}, clean);
        args.push_back("--fingerprint");
        args.push_back(recording.name + "=" + wav.string());
    }
    args.push_back(generate("call.wav", steps, row.options).string());
    const RunResult r = analyze(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    const json& verdict = lines.back();
    ASSERT_EQ(verdict.value("event", ""), "verdict");
    EXPECT_EQ(verdict.value("code", -1), row.code) << verdict.dump();
    EXPECT_TRUE(verdict.value("reason", "").starts_with(row.reasonStart)) << verdict.dump();
}

// A person says a little and waits for the caller: three seconds of the line after it.
const std::string kWait = "silence:3";

INSTANTIATE_TEST_SUITE_P(
    Calls, CallVerdict,
    ::testing::Values(
        // Real speakers answering after ringing, on both sides of the line's rate; Armelle's
        // prompts are raw GSM 6.10.
        CallRow{"RealSpeakerAnswersUlaw8000",
                {"ring:1", "file:{sounds}/en_US_f_Allison/vm-nobodyavail.wav", kWait},
                heard(8000, "ulaw", -20, "off"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerAnswersQuietAlaw48000",
                {"ring:1", "file:{sounds}/en_US_f_Allison/cannot-complete-as-dialed.wav", kWait},
                heard(48000, "alaw", -35, "-45"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerAnswersGsmPrompt",
                {"ring:1", "file:{sounds}/fr/vm-delete.gsm", kWait},
                heard(48000, "alaw", -30, "off"),
                {},
                4,
                ""},
        CallRow{"PersonWithPausesInTheGreeting",
                {"ring:1", "voice:もしもし、はい、やまだクリニックです。", kWait},
                heard(48000, "ulaw", -25, "off",
                      {"--espeak-voice", "ja+m3", "--pitch", "35", "--speed", "150"}),
                {},
                4,
                ""},
        // Real speakers the rules of version 1.2.0 took for busy tone or never heard at all.
        CallRow{"RealSpeakerTakenForBusyUlaw48000",
                {"ring:1", "file:{sounds}/en_US_f_Allison/vm-nobodyavail.wav", kWait},
                heard(48000, "ulaw", -25, "-55"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerTakenForBusyAlaw8000",
                {"ring:1", "file:{sounds}/en_US_f_Allison/conf-onlyperson.wav", kWait},
                heard(8000, "alaw", -20, "off"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerNeverHeardGsmUlaw8000",
                {"ring:1", "file:{sounds}/fr/hello-world.gsm", kWait},
                heard(8000, "ulaw", -30, "-55"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerNeverHeardUlaw48000",
                {"ring:1", "file:{sounds}/es_MX_f_Allison/queue-thankyou.wav", kWait},
                heard(48000, "ulaw", -25, "-55"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerNeverHeardLoud",
                {"ring:1", "file:{sounds}/fr_CA_f_June/something-terribly-wrong.wav", kWait},
                heard(48000, "ulaw", -15, "off"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerNeverHeardAlaw48000",
                {"ring:1", "file:{sounds}/fr_CA_f_June/vm-msgforwarded.wav", kWait},
                heard(48000, "alaw", -30, "off"),
                {},
                4,
                ""},
        // Real announcements before any ringing.
        CallRow{"RealAnnouncementBeforeRingingUlaw48000",
                {"silence:0.3", "file:{sounds}/fr_CA_f_June/vm-forwardoptions.wav"},
                heard(48000, "ulaw", -30, "off"),
                {},
                2,
                ""},
        CallRow{"RealAnnouncementBeforeRingingAlaw8000",
                {"silence:0.3", "file:{sounds}/es_MX_f_Allison/vm-toforward.wav"},
                heard(8000, "alaw", -25, "-55"),
                {},
                2,
                ""},
        // People answering while three announcements are registered, in the announcer's own
        // voice and with words the announcements say, or pausing before they speak again.
        CallRow{"SameVoiceGreetingWithAnnouncementsRegistered",
                {"ring:1", "voice:はい、うけつけで ございます。ごようけんを どうぞ。", kWait},
                heard(48000, "ulaw", -25, "-55", kAnnouncer),
                {kBusy, kUnused, kClosed},
                4,
                ""},
        CallRow{"SameVoiceGreetingSharingWordsWithAnAnnouncement",
                {"ring:1", "voice:おまたせ いたしました。うけつけで ございます。", kWait},
                heard(48000, "ulaw", -30, "off", kAnnouncer),
                {kBusy, kUnused, kClosed},
                4,
                ""},
        CallRow{"SameVoiceGreetingPauseThenMoshimoshi",
                {"ring:1", "voice:はい、やまだクリニック うけつけです。", "silence:2",
                 "voice:もしもし？", kWait},
                heard(8000, "alaw", -20, "off", kAnnouncer),
                {kBusy, kUnused, kClosed},
                4,
                ""},
        CallRow{"GreetingPauseThenMoshimoshiWithAnnouncementsRegistered",
                {"ring:1", "voice:はい、やまだクリニックです。", "silence:2.5", "voice:もしもし？",
                 kWait},
                heard(8000, "ulaw", -30, "off",
                      {"--espeak-voice", "ja+f3", "--pitch", "70", "--speed", "160"}),
                {kBusy, kUnused, kClosed},
                4,
                ""},
        // A registered announcement replayed, with two others registered: at its own level,
        // and 15 dB louder through the other codec at 8000 Hz.
        CallRow{"RegisteredAnnouncementReplayedUlaw48000",
                {"ring:1", voice(kBusy)},
                heard(48000, "ulaw", -30, "off", kAnnouncer),
                {kBusy, kUnused, kClosed},
                2,
                "登録音声「混雑」"},
        CallRow{"RegisteredAnnouncementReplayedLouderAlaw8000",
                {"ring:1", voice(kUnused)},
                heard(8000, "alaw", -15, "off", kAnnouncer),
                {kUnused, kBusy, kClosed},
                2,
                "登録音声「不使用」"},
        // 15 dB quieter than registered: on a quiet line, and on one whose noise is only 10 dB
        // below the voice.
        CallRow{"RegisteredAnnouncementReplayedQuieterUlaw48000",
                {"ring:1", voice(kBusy)},
                heard(48000, "ulaw", -45, "off", kAnnouncer),
                {kBusy, kUnused, kClosed},
                2,
                "登録音声「混雑」"},
        CallRow{"RegisteredAnnouncementReplayedQuieterOnANoisyLineAlaw8000",
                {"ring:1", voice(kBusy)},
                heard(8000, "alaw", -45, "-55", kAnnouncer),
                {kBusy, kUnused, kClosed},
                2,
                "登録音声「混雑」"},
        // The line's noise fills the quiet bands of such a replay; both sides are compared as
        // they sound on this line, or a real speaker's recording and a closing notice would
        // pass for a person.
        CallRow{"RealRecordingReplayedQuieterOnANoisyLineAlaw8000",
                {"ring:1", voice(kParking)},
                heard(8000, "alaw", -45, "-55"),
                {kParking, kUnused, kClosed},
                2,
                "登録音声「駐車」"},
        // Its voice stands only 5 to 15 dB above the noise here: the frames near the noise
        // are left out of the comparison, or the words above it cannot outweigh them.
        CallRow{"SparseRecordingReplayedQuieterJustAboveTheNoiseAlaw8000",
                {"ring:1", voice(kEnterNumber)},
                heard(8000, "alaw", -45, "-55", {"--seed", "6"}),
                {kEnterNumber, kUnused, kClosed},
                2,
                "登録音声「番号入力」"},
        // Said again and again, as announcements are; its registration leaves room for 0.56 s
        // of alignment, not the 0.8 s a longer one must hold.
        CallRow{"ShortAnnouncementRepeatedUlaw48000",
                {"ring:1", voice(kLocked), "silence:0.8", voice(kLocked)},
                heard(48000, "ulaw", -30, "-55"),
                {kLocked, kUnused, kParking},
                2,
                "登録音声「ロック」"},
        CallRow{"ClosingNoticeReplayedQuieterOnANoisyLineAlaw8000",
                {"ring:1", voice(kClosed)},
                heard(8000, "alaw", -45, "-55", kAnnouncer),
                {kClosed, kParking, kBusy},
                2,
                "登録音声「受付終了」"},
        // One word and then waiting for the caller; with announcements registered too.
        CallRow{"RealSpeakerAnswersWithOneWordAlaw8000",
                {"ring:1", "file:{sounds}/en_US_f_Allison/calling.wav", kWait},
                heard(8000, "alaw", -25, "-55"),
                {},
                4,
                ""},
        CallRow{"RealSpeakerAnswersWithOneWordWithAnnouncementsRegistered",
                {"ring:1", "file:{sounds}/en_US_f_Allison/sorry.wav", kWait},
                heard(48000, "ulaw", -20, "off"),
                {kUnused, kBusy, kClosed},
                4,
                ""},
        // A short announcement of the network, said twice.
        CallRow{"ShortRealAnnouncementBeforeRinging",
                {"silence:0.3", "file:{sounds}/en_US_f_Allison/all-circuits-busy-now.wav",
                 "silence:0.8", "file:{sounds}/en_US_f_Allison/all-circuits-busy-now.wav"},
                heard(48000, "ulaw", -25, "-55"),
                {},
                2,
                ""},
        // Tones through telephone lines, down to the quietest a line carries.
        CallRow{"BusyQuietUlaw8000", {"busy:4"}, heard(8000, "ulaw", -45, "-55"), {}, 1, ""},
        CallRow{"BusyAlaw48000", {"busy:4"}, heard(48000, "alaw", -40, "off"), {}, 1, ""},
        CallRow{"RingingThenBusyUlaw48000",
                {"ring:1", "busy:4"},
                heard(48000, "ulaw", -35, "-45"),
                {},
                1,
                ""},
        CallRow{"RingingOnlyQuietAlaw8000", {"ring:4"}, heard(8000, "alaw", -45, "-55"), {}, 0, ""},
        CallRow{"RingingOnlyUlaw48000", {"ring:3"}, heard(48000, "ulaw", -35, "-45"), {}, 0, ""},
        CallRow{
            "ContinuousToneQuietUlaw8000", {"tone:6"}, heard(8000, "ulaw", -45, "-55"), {}, 3, ""},
        CallRow{
            "ContinuousToneAlaw48000", {"tone:6"}, heard(48000, "alaw", -30, "off"), {}, 3, ""}),
    [](const ::testing::TestParamInfo<CallRow>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane::tools::testing
