// Whole redial series through `quorvane-sim --headless`: the real engine, helper client and
// detector on the simulated Phone Link, hearing the simulated line in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/history/attempt_history.hpp"
#include "app/settings/config.hpp"
#include "app/settings/config_file.hpp"
#include "detect/detector.hpp"
#include "native/sim/headless_run.hpp"
#include "platform/wall_clock.hpp"
#include "sim/call_sound.hpp"
#include "sim/phone_link_layout.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;
using testing::countContaining;
using testing::HeadlessProcess;
using testing::logMessages;
using testing::simEvents;

// Under the test runner's own 120 s, so that a series that never ends still shows its output.
constexpr auto kSeriesLimit = 100s;

class HeadlessSeries : public ::testing::Test {
  protected:
    // Settings for a short series; `change` adjusts them further.
    void writeSettings(const std::function<void(AppConfig&)>& change = {}) {
        AppConfig cfg;
        cfg.IntervalSec = kMinIntervalSec;
        if (change) {
            change(cfg);
        }
        ASSERT_TRUE(saveConfigFile(cfg, data.path() / "config.json").has_value());
    }

    // Runs one series to its end; the exit status. The helper answers as on a slow PC unless
    // `helperDelay` ("TYPICAL:SPREAD:SLOW" in ms) says otherwise.
    int run(const std::string& scenario, const std::string& method = "auto",
            const std::string& helperDelay = "", const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"--headless", "--scenario",   scenario,
                                      "--number",   "03-1234-5678", "--method",
                                      method,       "--data",       data.path().string()};
        if (!helperDelay.empty()) {
            args.insert(args.end(), {"--helper-delay", helperDelay});
        }
        args.insert(args.end(), more.begin(), more.end());
        process = std::make_unique<HeadlessProcess>(args, scratch.path());
        return process->finish(kSeriesLimit);
    }

    // The engine's state at the end, as the runner prints it.
    nlohmann::json finalState() const {
        for (const std::string& event : simEvents(process->lines())) {
            if (event.starts_with("series ended: ")) {
                return nlohmann::json::parse(event.substr(14));
            }
        }
        ADD_FAILURE() << "no final state printed";
        return nlohmann::json::object();
    }

    std::string output() const {
        std::string all;
        for (const std::string& line : process->lines()) {
            all += line + "\n";
        }
        return all + process->err();
    }

    quorvane::testing::TempFolder data;
    quorvane::testing::TempFolder scratch;
    std::unique_ptr<HeadlessProcess> process;
};

TEST_F(HeadlessSeries, TwoBusyLinesThenAnAnswerEndConnectedAtTheThirdAttempt) {
    // The defaults: automatic dialling, the call window minimised after each dial (which puts
    // its hang-up button off screen for UI Automation), hang-up by that button, the call-end
    // check on; the helper answers as on a slow PC.
    writeSettings();
    ASSERT_EQ(run("busy,busy,ring:2+answer"), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 3);
    EXPECT_EQ(state["connected"], true);
    EXPECT_EQ(state["counts"], (nlohmann::json{{"話中", 2}, {"応答", 1}})) << output();
    const auto events = simEvents(process->lines());
    // A busy call can end before its minimise request has had its turn at a slow helper; the
    // answered call rings long enough to be minimised whatever the helper's pace.
    EXPECT_EQ(countContaining(events, "call 3 window minimised"), 1) << output();
    EXPECT_EQ(countContaining(events, "ended by EndCallButton (invoke)"), 2) << output();
    EXPECT_EQ(countContaining(events, " to 0312345678: "), 3) << output();
    EXPECT_EQ(countContaining(logMessages(process->lines()), "相手が応答しました"), 1) << output();
    EXPECT_EQ(events.back(), "a call is still up");
}

TEST_F(HeadlessSeries, RingbackMusicIsRingingAndThePersonAfterItIsAnswered) {
    writeSettings();
    ASSERT_EQ(run("music:8+answer"), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 1) << output();
    EXPECT_EQ(state["connected"], true);
    EXPECT_EQ(state["counts"], (nlohmann::json{{"応答", 1}})) << output();
    EXPECT_EQ(countContaining(logMessages(process->lines()), "第 1 回: ★ 相手が応答しました"), 1)
        << output();
}

TEST_F(HeadlessSeries, SeveralNumbersTakeTurnsUntilTheSecondAnswers) {
    writeSettings();
    process = std::make_unique<HeadlessProcess>(
        std::vector<std::string>{"--headless", "--scenario", "busy;busy,ring:1+answer", "--number",
                                 "03-1111-2222,06-3333-4444", "--helper-delay", "0", "--data",
                                 data.path().string()},
        scratch.path());
    ASSERT_EQ(process->finish(kSeriesLimit), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 4) << output();
    EXPECT_EQ(state["number"], "06-3333-4444");
    EXPECT_EQ(state["numbers"], 2);
    const auto events = simEvents(process->lines());
    EXPECT_EQ(countContaining(events, " to 0311112222: busy"), 2) << output();
    EXPECT_EQ(countContaining(events, " to 0633334444: busy"), 1) << output();
    EXPECT_EQ(countContaining(events, "call 4 to 0633334444: ring:1+answer"), 1) << output();
    const auto log = logMessages(process->lines());
    EXPECT_EQ(countContaining(log, "第 2 回（06-3333-4444）: 話中"), 1) << output();
    EXPECT_EQ(countContaining(log, "第 4 回（06-3333-4444）: ★ 相手が応答しました"), 1) << output();

    // The history of the day holds the four attempts with their numbers.
    const AttemptHistory history(data.path());
    ASSERT_EQ(history.days().size(), 1u);
    std::vector<std::string> attempts;
    for (const AttemptRecord& r : history.readDay(history.days().front())) {
        attempts.push_back(r.number + " " + r.outcome);
    }
    EXPECT_EQ(attempts, (std::vector<std::string>{"0311112222 busy", "0633334444 busy",
                                                  "0311112222 busy", "0633334444 answered"}));
}

// One redial, then an answer: what ends the first call and how it is counted.
struct RedialCase {
    const char* name;
    const char* scenario;
    const char* outcome;
    const char* logged;       // what the attempt's log line says
    const char* helperDelay;  // empty: as on a slow PC
};

void PrintTo(const RedialCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessRedial : public HeadlessSeries, public ::testing::WithParamInterface<RedialCase> {};

TEST_P(HeadlessRedial, TheFirstCallIsCountedAndRedialled) {
    const RedialCase& c = GetParam();
    writeSettings();
    ASSERT_EQ(run(c.scenario, "auto", c.helperDelay), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 2) << output();
    EXPECT_EQ(state["counts"], (nlohmann::json{{c.outcome, 1}, {"応答", 1}})) << output();
    EXPECT_EQ(countContaining(logMessages(process->lines()), std::string("第 1 回: ") + c.logged),
              1)
        << output();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, HeadlessRedial,
    ::testing::Values(RedialCase{"AnnouncementBeforeRinging", "announcement,ring:1+answer",
                                 "アナウンス", "アナウンス", ""},
                      RedialCase{"FarEndClosesTheCall", "ring:1+close,ring:1+answer", "通話終了",
                                 "通話画面が閉じました", ""},
                      // Every answer takes 1.4 s: the call is gone before the end check asks.
                      RedialCase{"FarEndClosesTheCallBeforeASlowHelperLooks",
                                 "ring:1+close,ring:1+answer", "通話終了", "通話画面が閉じました",
                                 "1400:0:1400"},
                      // A chat program's chime in a pause of the ringing is nobody answering:
                      // the first call rings on until the far end gives up.
                      RedialCase{"AChimeWhileItRingsIsNoAnswer", "ring:3+chime,ring:1+answer",
                                 "通話終了", "通話画面が閉じました", ""},
                      // Music in place of the ringing tone is no announcement to redial on.
                      RedialCase{"RingbackMusicThatNobodyAnswersIsNoAnnouncement",
                                 "music:12,ring:1+answer", "通話終了", "通話画面が閉じました", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Habits of a real desktop the helper must live with: busy programs' windows beside Phone Link's
// (with the default title filter), and a keypad that takes posted digits from characters,
// key-downs or both.
struct DesktopCase {
    const char* name;
    std::vector<std::string> habit;
};

void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessDesktop : public HeadlessSeries, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(HeadlessDesktop, AnAutomaticSeriesStillGetsThrough) {
    writeSettings();
    std::vector<std::string> args{"--headless", "--scenario", "busy,ring:1+answer", "--number",
                                  "0312345678", "--data",     data.path().string()};
    args.insert(args.end(), GetParam().habit.begin(), GetParam().habit.end());
    process = std::make_unique<HeadlessProcess>(args, scratch.path());
    ASSERT_EQ(process->finish(kSeriesLimit), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 2) << output();
    EXPECT_EQ(state["counts"], (nlohmann::json{{"話中", 1}, {"応答", 1}})) << output();
    const auto events = simEvents(process->lines());
    EXPECT_EQ(countContaining(events, " to 0312345678: "), 2) << output();
    EXPECT_EQ(countContaining(logMessages(process->lines()), "応答しません"), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(
    Habits, HeadlessDesktop,
    ::testing::Values(DesktopCase{"ThreeBusyWindows", {"--busy-windows", "3"}},
                      DesktopCase{"KeypadTakesCharacters", {"--key-delivery", "char"}},
                      DesktopCase{"KeypadTakesKeyDowns", {"--key-delivery", "keydown"}},
                      DesktopCase{"KeypadTakesBoth", {"--key-delivery", "both"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessSeries, AStopDuringRingingLeavesTheCallUp) {
    writeSettings();
    process = std::make_unique<HeadlessProcess>(
        std::vector<std::string>{"--headless", "--scenario", "ring", "--number", "0312345678",
                                 "--data", data.path().string()},
        scratch.path());
    ASSERT_TRUE(process->waitFor("呼び出し中", 60s)) << output();
    process->terminate();
    EXPECT_EQ(process->finish(kSeriesLimit), 1) << output();
    EXPECT_EQ(countContaining(logMessages(process->lines()), "停止しました: アプリ終了"), 1)
        << output();
    const auto events = simEvents(process->lines());
    EXPECT_EQ(countContaining(events, "ended by"), 0) << output();
    EXPECT_EQ(events.back(), "a call is still up");
}

TEST_F(HeadlessSeries, TwentyBusyAttemptsAreEachDialledAndHungUpOnce) {
    writeSettings([](AppConfig& cfg) { cfg.MaxAttempts = 20; });
    // A quicker helper: twenty attempts at a slow PC's pace would take minutes.
    EXPECT_EQ(run("busy", "auto", "80:60:700"), 1) << output();
    const nlohmann::json state = finalState();
    // The limit is found when the 21st attempt would begin.
    EXPECT_EQ(countContaining(logMessages(process->lines()), "上限回数（20 回）に達しました"), 1)
        << output();
    EXPECT_EQ(state["counts"], (nlohmann::json{{"話中", 20}})) << output();
    const auto events = simEvents(process->lines());
    const auto messages = logMessages(process->lines());
    for (int n = 1; n <= 20; ++n) {
        const std::string call = "call " + std::to_string(n);
        EXPECT_EQ(countContaining(events, call + " to 0312345678: busy"), 1) << call;
        EXPECT_EQ(countContaining(events, call + " ended by EndCallButton"), 1) << call;
        EXPECT_EQ(countContaining(messages, "第 " + std::to_string(n) + " 回: 話中"), 1) << n;
    }
    EXPECT_EQ(countContaining(events, "call 21 "), 0) << output();
    EXPECT_EQ(events.back(), "no call is up");
}

ScreenPoint recordedPoint(rect element, rect window, std::string_view title) {
    const point at = layout::centre(element);
    ScreenPoint p;
    p.Set = true;
    p.X = at.X;
    p.Y = at.Y;
    p.AbsX = window.Left + at.X;
    p.AbsY = window.Top + at.Y;
    p.WinTitle = std::string(title);
    p.Process = std::string(layout::kProcess);
    return p;
}

TEST_F(HeadlessSeries, TheClickMethodDialsByCoordinatesAndSeesCallsEndByThePixel) {
    writeSettings([](AppConfig& cfg) {
        cfg.DialMethod = "click";
        cfg.NumberPos = recordedPoint(layout::kAccumulator, layout::kMainRect, layout::kMainTitle);
        cfg.CallBtnPos = recordedPoint(layout::kCallButton, layout::kMainRect, layout::kMainTitle);
        cfg.HangupMethod = "click";
        cfg.HangupPos =
            recordedPoint(layout::kEndCallButton, layout::kCallRect, layout::kCallTitle);
        cfg.HangupPos.Color = layout::kEndCallColor;
    });
    ASSERT_EQ(run("busy,ring:1+close,ring:1+answer", "click"), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 3) << output();
    EXPECT_EQ(state["counts"], (nlohmann::json{{"話中", 1}, {"通話終了", 1}, {"応答", 1}}))
        << output();
    const auto events = simEvents(process->lines());
    EXPECT_EQ(countContaining(events, "to 0312345678: "), 3) << output();
    EXPECT_EQ(countContaining(events, "(dialled by ButtonCall (click))"), 3) << output();
    EXPECT_EQ(countContaining(events, "call 1 ended by EndCallButton (click)"), 1) << output();
    EXPECT_EQ(countContaining(events, "call 2 ended by the far end"), 1) << output();
}

// The announcement as the user would register it: heard by a detector with the program's
// settings and cut from its history.
std::optional<detect::Fingerprint> announcementFingerprint(const AppConfig& cfg) {
    auto sounds = loadLineSounds(defaultVoiceDir());
    if (!sounds) {
        ADD_FAILURE() << sounds.error();
        return std::nullopt;
    }
    detect::Config detectCfg = cfg.detectConfig();
    detectCfg.SampleRate = kLineRate;
    detect::Detector detector(detectCfg);
    detector.Push(*sounds->announcementLoop);
    return detector.Capture("回線混雑のご案内",
                            static_cast<double>(sounds->announcementLoop->size()) / kLineRate);
}

TEST_F(HeadlessSeries, ARegisteredAnnouncementAfterRingingRedials) {
    writeSettings([](AppConfig& cfg) {
        auto fingerprint = announcementFingerprint(cfg);
        ASSERT_TRUE(fingerprint.has_value());
        cfg.Fingerprints.push_back(std::move(*fingerprint));
    });
    ASSERT_EQ(run("ring:1+announcement,ring:1+answer"), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 2) << output();
    EXPECT_EQ(state["counts"], (nlohmann::json{{"アナウンス", 1}, {"応答", 1}})) << output();
    EXPECT_EQ(countContaining(logMessages(process->lines()), "回線混雑のご案内"), 1) << output();
}

// Seconds since midnight of the "HH:MM:SS" at the start of `text`.
int secondOfDay(std::string_view text) {
    return std::stoi(std::string(text.substr(0, 2))) * 3600 +
           std::stoi(std::string(text.substr(3, 2))) * 60 +
           std::stoi(std::string(text.substr(6, 2)));
}

TEST_F(HeadlessSeries, AScheduledSeriesStartsOnItsSecondAndConnectsOnItsSecondNumber) {
    writeSettings();
    // Ahead by more than the simulation takes to come up on a loaded machine.
    const WallClock& pc = systemWallClock();
    const LocalDateTime at = pc.toLocal(pc.now() + 12s);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", at.hour, at.minute, at.second);
    process = std::make_unique<HeadlessProcess>(
        std::vector<std::string>{"--headless", "--scenario", "busy;ring:1+answer", "--number",
                                 "03-1111-2222,06-3333-4444", "--data", data.path().string(),
                                 "--at", text},
        scratch.path());
    ASSERT_EQ(process->finish(kSeriesLimit), 0) << output();

    // The log lines in order with their time stamps.
    const auto& lines = process->lines();
    const auto find = [&](std::string_view message) {
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() > 10 && std::string_view(line).substr(10).starts_with(message);
        });
        EXPECT_NE(it, lines.end()) << "no line " << message << "\n" << output();
        return it;
    };
    const auto set = find(std::string("予約開始を設定しました: ") + text);
    const auto fired = find("予約時刻になりました: リダイアルを開始します");
    const auto started = find("リダイアル開始: 03-1111-2222、06-3333-4444");
    ASSERT_TRUE(set != lines.end() && fired != lines.end() && started != lines.end());
    EXPECT_LT(set, fired);
    EXPECT_LT(fired, started);
    const int target = secondOfDay(text);
    const auto after = [](int from, int to) { return (to - from + 86400) % 86400; };
    // Set before the moment, fired on it (or just after it on a busy machine), never before.
    EXPECT_GE(after(secondOfDay(*set), target), 1) << output();
    EXPECT_LE(after(target, secondOfDay(*fired)), 3) << output();
    EXPECT_EQ(finalState()["counts"], (nlohmann::json{{"話中", 1}, {"応答", 1}})) << output();
    EXPECT_EQ(finalState()["number"], "06-3333-4444");
    find("第 2 回（06-3333-4444）: ★ 相手が応答しました");
}

TEST_F(HeadlessSeries, ABadArgumentExitsWithTwoBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> cases = {
        {"--headless", "--scenario", "busy"},
        {"--headless", "--scenario", "busy", "--number", "0312345678", "--method", "mouse"},
        {"--headless", "--scenario", "ring:x", "--number", "0312345678"},
        {"--headless", "--scenario", "busy", "--number", "0312345678", "--speed", "2"},
    };
    for (const auto& args : cases) {
        HeadlessProcess bad(args, scratch.path());
        EXPECT_EQ(bad.finish(30s), 2) << args.back();
        EXPECT_TRUE(bad.lines().empty()) << args.back();
        EXPECT_NE(bad.err().find("usage: quorvane-sim --headless"), std::string::npos);
    }
}

// The PC's sound moving under a series, three seconds after it starts: about its first call.
struct AudioEventCase {
    const char* name;
    const char* events;
    const char* simLine;  // what the simulation says it did
    const char* logLine;  // what the program logged about it
};

void PrintTo(const AudioEventCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessAudioEvents : public HeadlessSeries,
                            public ::testing::WithParamInterface<AudioEventCase> {};

TEST_P(HeadlessAudioEvents, TheSeriesStillReachesThePersonAtTheThirdAttempt) {
    const AudioEventCase& c = GetParam();
    writeSettings();
    ASSERT_EQ(run("busy,busy,ring:2+answer", "auto", "", {"--audio-events", c.events}), 0)
        << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 3) << output();
    EXPECT_EQ(state["connected"], true);
    EXPECT_EQ(state["counts"]["応答"], 1) << output();
    const auto events = simEvents(process->lines());
    EXPECT_EQ(countContaining(events, c.simLine), 1) << output();
    EXPECT_GE(countContaining(logMessages(process->lines()), c.logLine), 1) << output();
    EXPECT_EQ(events.back(), "a call is still up");
    // A night's sleep filled with silence would be gigabytes of samples.
    const auto peak = std::ranges::find_if(
        events, [](const std::string& e) { return e.starts_with("peak memory: "); });
    ASSERT_NE(peak, events.end()) << output();
    EXPECT_LT(std::stoll(peak->substr(13)), 1024) << *peak;
}

INSTANTIATE_TEST_SUITE_P(
    Events, HeadlessAudioEvents,
    ::testing::Values(
        AudioEventCase{"Switch", "switch@3", "audio: the default output is now ヘッドホン",
                       "音声の取り込みを再開しました: ヘッドホン"},
        AudioEventCase{"Unplug", "unplug@3", "audio: スピーカー (シミュレーション回線) unplugged",
                       "音声の取り込みを再開しました: ヘッドホン"},
        AudioEventCase{"Sleep", "sleep@3", "audio: the PC woke up", "音声の取り込みが "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::sim
