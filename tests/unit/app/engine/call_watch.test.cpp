#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "unit/app/engine/engine_rig.hpp"

namespace quorvane {
namespace {

using testing::Attempt;
using testing::coordinatePoint;
using ::testing::ElementsAre;
using testing::failsToDial;
using ::testing::IsEmpty;
using testing::kCleanNumber;
using testing::plays;
using testing::Sound;
using testing::virtualMs;
using Counts = std::map<std::string, std::int64_t>;

const std::string kDial = "dial " + std::string(kCleanNumber);

// One attempt, then the limit stop: the watch's outcome is what the first attempt shows.
class CallWatch : public testing::EngineRig {
  protected:
    CallWatch() {
        configure([](AppConfig& c) { c.MaxAttempts = 1; });
    }

    void runOneAttempt(Attempt attempt) {
        actions.script({std::move(attempt)});
        startSeries();
        waitForEnd();
    }

    // Virtual time from the dial to the log line that reports the outcome.
    std::chrono::nanoseconds outcomeAfter(std::string_view linePrefix) const {
        std::chrono::nanoseconds dialAt{-1};
        for (const auto& event : actions.events()) {
            if (event.what == kDial) {
                dialAt = event.at;
            }
        }
        for (const auto& line : logs->lines()) {
            if (line.message.starts_with(linePrefix)) {
                return line.at - dialAt;
            }
        }
        ADD_FAILURE() << "no line " << linePrefix;
        return {};
    }
};

struct WindowCase {
    const char* name;
    std::function<int(double)> window;  // by seconds since the dial
    std::optional<int> endsAtMs;        // none: the attempt runs into the no-progress time-out
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kEndedLine =
    "第 1 回: 通話画面が閉じました（通話画面（切断ボタン）が消えた）→ 再発信";
const std::string kNoProgressLine = "第 1 回: 無反応（15 秒間 呼出音も音声もなし）→ 切断して再発信";

class CallWindow : public CallWatch, public ::testing::WithParamInterface<WindowCase> {};

// Checks fall 0.55 s after the dial and every 0.3 s after: …, 2.95, 3.25, 3.55, 3.85, …
INSTANTIATE_TEST_SUITE_P(
    Cases, CallWindow,
    ::testing::Values(
        WindowCase{"closes at 3 s", [](double t) { return t < 3.0 ? 1 : 0; }, 3850},
        WindowCase{"comes up at 2 s, closes at 4 s",
                   [](double t) { return t >= 2.0 && t < 4.0 ? 1 : 0; }, 4750},
        WindowCase{"one absent check, then back until 6 s",
                   [](double t) { return (t >= 3.0 && t < 3.3) || t >= 6.0 ? 0 : 1; }, 6850},
        WindowCase{"never seen", [](double) { return 0; }, std::nullopt},
        WindowCase{"cannot tell between two absent checks",
                   [](double t) { return t < 3.0 ? 1 : (t >= 3.4 && t < 3.7 ? -1 : 0); }, 3850},
        WindowCase{"cannot tell at all", [](double) { return -1; }, std::nullopt}));

TEST_P(CallWindow, TheCallEndsOnlyWhenASeenWindowStaysAway) {
    runOneAttempt(plays(Sound::silence(), GetParam().window));
    if (const auto endsAt = GetParam().endsAtMs) {
        EXPECT_EQ(outcomeAfter(kEndedLine), virtualMs(*endsAt));
        EXPECT_EQ(engine->State().Counts, (Counts{{"通話終了", 1}}));
        EXPECT_EQ(actions.count("hangup"), 0);
    } else {
        EXPECT_EQ(outcomeAfter(kNoProgressLine), virtualMs(15050));
        EXPECT_EQ(engine->State().Counts, (Counts{{"無反応", 1}}));
        EXPECT_EQ(actions.count("hangup"), 1);
    }
}

TEST_F(CallWatch, ACallWindowOnlyPhoneLinksStateShowedEndsTheCallWhenItGoes) {
    // The far end closes the call before the end check first asks (a slow helper answered the
    // state poll first): the state poll saw the window, so its absence ends the call.
    helper.respondWith([](const uiaRequest& request) -> std::expected<uiaResp, Error> {
        uiaResp resp;
        resp.OK = true;
        resp.Main = true;
        resp.InCall = request.value("cmd", "") == "pl_state";
        return resp;
    });
    runOneAttempt(plays(Sound::ringing(), [](double) { return 0; }));
    // Checks at 0.55 and 0.85 s find it gone; the one at 1.15 s finds it gone long enough.
    EXPECT_EQ(outcomeAfter(kEndedLine), virtualMs(1150));
    EXPECT_EQ(engine->State().Counts, (Counts{{"通話終了", 1}}));
}

TEST_F(CallWatch, WithoutTheCallEndCheckTheWindowIsNeverAsked) {
    configure([](AppConfig& c) { c.CallEndPixelCheck = false; });
    runOneAttempt(plays(Sound::silence(), [](double) { return 0; }));
    EXPECT_EQ(actions.count("callActive"), 0);
    EXPECT_EQ(engine->State().Counts, (Counts{{"無反応", 1}}));
}

TEST_F(CallWatch, RingingLiftsTheNoProgressTimeOutAndMeetsTheRingTimeOut) {
    configure([](AppConfig& c) { c.RingTimeoutSec = 20; });
    runOneAttempt(plays(Sound::ringing()));
    EXPECT_EQ(outcomeAfter("第 1 回: 呼出タイムアウト（20 秒間 応答なし）→ 切断して再発信"),
              virtualMs(20050));
    EXPECT_EQ(engine->State().Counts, (Counts{{"呼出タイムアウト", 1}}));
}

// A line that plays music instead of the ringing tone is ringing: no announcement, no "no
// progress", and the ring time-out ends it.
TEST_F(CallWatch, MusicInsteadOfRingingMeetsTheRingTimeOut) {
    configure([](AppConfig& c) {
        c.RingTimeoutSec = 20;
        c.NoProgressTimeout = 7;
    });
    runOneAttempt(plays(Sound::music()));
    EXPECT_EQ(outcomeAfter("第 1 回: 呼出タイムアウト（20 秒間 応答なし）→ 切断して再発信"),
              virtualMs(20050));
    EXPECT_EQ(engine->State().Counts, (Counts{{"呼出タイムアウト", 1}}));
}

TEST_F(CallWatch, SilenceEndsAsNoProgressJustAfterTheTimeOut) {
    configure([](AppConfig& c) { c.NoProgressTimeout = 7; });
    runOneAttempt(plays(Sound::silence()));
    EXPECT_EQ(outcomeAfter("第 1 回: 無反応（7 秒間 呼出音も音声もなし）→ 切断して再発信"),
              virtualMs(7050));
}

// A registration that nothing on this line resembles: a tilted spectrum that rises and falls.
detect::Fingerprint unlikeAnything() {
    detect::Fingerprint print;
    print.Name = "混雑";
    for (int f = 0; f < 150; ++f) {
        std::vector<float> bands(detect::kBandCount);
        for (std::size_t j = 0; j < bands.size(); ++j) {
            const bool rising = (f / 10) % 2 == 0;
            bands[j] = -6.0F + 0.25F * static_cast<float>(rising ? j : bands.size() - j);
        }
        print.Frames.push_back(std::move(bands));
    }
    return print;
}

const std::string kAnsweredLine = "第 1 回: ★ 相手が応答しました（相手の応答音声を検出）。";

// Silence for `seconds`, then a voice that talks on.
Sound voiceAfterSilence(double seconds) {
    Sound sound;
    sound.intro = {{Sound::Kind::Silence, seconds}};
    sound.cycle = {{Sound::Kind::Voice, 1.0}};
    return sound;
}

struct HoldCase {
    const char* name;
    Sound sound;
    bool registered;  // an announcement is registered
    int answeredAtMs;
};

void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

class VoiceHold : public CallWatch, public ::testing::WithParamInterface<HoldCase> {};

// The watch looks every 50 ms. The stand-in voice is voice in 160 ms of every 250 ms: its first
// second of voice frames, which makes it heard, takes about 1.3–1.6 s, and the 2.2 s of voice that
// the hold waits for while an announcement is registered about 1.75 s more.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceHold,
    ::testing::Values(
        HoldCase{"after one ring, nothing registered", Sound::answeredAfter(1), false, 4600},
        HoldCase{"after one ring, an announcement registered", Sound::answeredAfter(1), true, 6350},
        HoldCase{"without ringing, nothing registered", voiceAfterSilence(5), false, 6300},
        HoldCase{"without ringing, an announcement registered", voiceAfterSilence(5), true, 8050}));

TEST_P(VoiceHold, AVoiceIsAnsweredOnceItHasLastedTheHold) {
    configure([&](AppConfig& c) {
        c.VoiceBeforeRing = false;  // a voice without ringing may be a person then
        if (GetParam().registered) {
            c.Fingerprints = {unlikeAnything()};
        }
    });
    runOneAttempt(plays(GetParam().sound));
    EXPECT_EQ(outcomeAfter(kAnsweredLine), virtualMs(GetParam().answeredAtMs));
    EXPECT_EQ(engine->State().Counts, (Counts{{"応答", 1}}));
}

TEST_F(CallWatch, AVoiceHeldPastTheNoProgressTimeOutIsStillAnswered) {
    // The person starts speaking 1.2 s before the time-out ends; the hold for the registered
    // announcement runs on past it.
    configure([](AppConfig& c) {
        c.VoiceBeforeRing = false;
        c.NoProgressTimeout = 6;
        c.Fingerprints = {unlikeAnything()};
    });
    runOneAttempt(plays(voiceAfterSilence(4.8)));
    EXPECT_EQ(outcomeAfter(kAnsweredLine), virtualMs(7800));
    EXPECT_EQ(engine->State().Counts, (Counts{{"応答", 1}}));
    EXPECT_EQ(linesStartingWith("第 1 回: 無反応"), 0);
}

struct VerdictCase {
    const char* name;
    Sound sound;
    std::string label;
    std::string detail;
};

void PrintTo(const VerdictCase& c, std::ostream* out) {
    *out << c.name;
}

class CallVerdict : public CallWatch, public ::testing::WithParamInterface<VerdictCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, CallVerdict,
    ::testing::Values(VerdictCase{"busy", Sound::busy(), "話中", "話中音を検出"},
                      VerdictCase{"announcement", Sound::announcement(), "アナウンス",
                                  "呼出音の前に音声（アナウンス）"},
                      VerdictCase{"continuous tone", Sound::continuousTone(), "連続音",
                                  "連続トーンを検出"}));

TEST_P(CallVerdict, AVerdictEndsTheAttemptWithAHangup) {
    std::vector<engineState> atHangup;
    actions.onHangup([&] { atHangup.push_back(engine->State()); });
    runOneAttempt(plays(GetParam().sound));

    ASSERT_EQ(atHangup.size(), 1u);
    EXPECT_EQ(atHangup[0].Phase, "切断中");
    EXPECT_EQ(atHangup[0].Reason, GetParam().label);
    EXPECT_EQ(atHangup[0].Counts, (Counts{{GetParam().label, 1}}));
    EXPECT_EQ(messages().at(1),
              "第 1 回: " + GetParam().label + "（" + GetParam().detail + "）→ 切断して再発信");
}

TEST_F(CallWatch, ThePhaseFollowsTheVerdictUntilTheFirstRing) {
    parkInPhase("発信中");
    actions.script({plays(Sound::ringing())});
    startSeries();
    clock->waitParked();
    // The attempt's own start text comes first, then the watch's detail.
    EXPECT_EQ(engine->State().Reason, "第 1 回");

    clock->parkWhen([&] { return engine->State().Reason == "発信中"; });
    clock->release();
    clock->waitParked();
    EXPECT_EQ(engine->State().Phase, "発信中");

    parkInPhase("呼出中");
    clock->release();
    clock->waitParked();
    EXPECT_EQ(engine->State().Reason, "呼出中");
    // The first ring is counted when its tone ends, a little after 1 s.
    EXPECT_GE(clock->elapsed(), virtualMs(1000));
    EXPECT_LE(clock->elapsed(), virtualMs(1200));
    engine->Stop("停止ボタン");
    engine->wait();
}

TEST_F(CallWatch, TheCallWindowTextIsLoggedWhenItChanges) {
    configure([](AppConfig& c) { c.RingTimeoutSec = 5; });
    int calls = 0;
    helper.respondWith([&](const uiaRequest&) -> std::expected<uiaResp, Error> {
        ++calls;  // 1 is Start's own check
        uiaResp resp;
        resp.OK = true;
        resp.Main = true;
        resp.InCall = calls >= 3;
        if (calls == 4 || calls == 5) {
            resp.CallText = "発信中 03-1234-5678";
        } else if (calls >= 6) {
            resp.CallText = "通話中";
        }
        if (calls == 7) {
            return std::unexpected(Error{"応答がありません"});
        }
        return resp;
    });
    runOneAttempt(plays(Sound::ringing()));

    EXPECT_THAT(messages(),
                ElementsAre("リダイアル開始: 0312345678（発信方式: 自動（最小化））",
                            "　通話ウィンドウ表示: 発信中 03-1234-5678（2.0 秒）",
                            "　通話ウィンドウ表示: 通話中（4.0 秒）",
                            "第 1 回: 呼出タイムアウト（5 秒間 応答なし）→ 切断して再発信",
                            "停止しました: 上限回数（1 回）に達しました"));
    const auto requests = helper.requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(20));
    std::vector<std::chrono::nanoseconds> pollTimes;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].cmd, "pl_state");
        EXPECT_EQ(requests[i].timeout, std::chrono::seconds(4));
        pollTimes.push_back(requests[i].at - requests[1].at);
    }
    EXPECT_THAT(pollTimes, ElementsAre(virtualMs(0), virtualMs(1000), virtualMs(2000),
                                       virtualMs(3000), virtualMs(4000), virtualMs(5000)));
}

TEST_F(CallWatch, ALateTickComesOnceAndTheTicksStayOnTheirGrid) {
    configure([](AppConfig& c) { c.RingTimeoutSec = 4; });
    int calls = 0;
    helper.respondWith([&](const uiaRequest&) -> std::expected<uiaResp, Error> {
        if (++calls == 2) {
            (void)clock->sleep(std::chrono::milliseconds(2330), nullptr);  // a slow helper
        }
        uiaResp resp;
        resp.OK = true;
        resp.Main = true;
        return resp;
    });
    runOneAttempt(plays(Sound::ringing()));

    const auto requests = helper.requests();
    ASSERT_GE(requests.size(), 4u);
    // The first poll comes on the first tick (50 ms) and returns at 2.38 s; the late tick polls
    // at once; the next poll waits for the first tick of the grid a second later (3.40 s).
    const auto dialAt = requests[1].at - virtualMs(50);
    EXPECT_EQ(requests[2].at - dialAt, virtualMs(2380));
    EXPECT_EQ(requests[3].at - dialAt, virtualMs(3400));
}

TEST_F(CallWatch, OtherDialMethodsNeverAskForTheCallWindowText) {
    configure([](AppConfig& c) {
        c.DialMethod = "click";
        c.NumberPos = coordinatePoint(10, 20);
    });
    runOneAttempt(plays(Sound::busy()));
    EXPECT_THAT(helper.requests(), IsEmpty());
    EXPECT_EQ(messages().front(), "リダイアル開始: 0312345678（発信方式: 記録方式）");
}

// The capture's device comes and goes while the engine runs; each change happens on the engine's
// task at the first wait that begins at or after its virtual time.
class LostSound : public CallWatch {
  protected:
    void at(std::chrono::nanoseconds when, std::function<void()> change) {
        timeline.emplace_back(when, std::move(change));
        clock->parkWhen([this] {
            if (!timeline.empty() && clock->elapsed() >= timeline.front().first) {
                auto change = std::move(timeline.front().second);
                timeline.erase(timeline.begin());
                change();
            }
            return false;  // never parks: only a hook on the engine's own task
        });
    }

    // The device fails now and cannot be opened again until restored.
    void unplug() {
        testing::FakeAudioScript gone = testing::lineDevice();
        gone.activateError = AudioError{"デバイスが見つかりません (0x88890004)"};
        port->setScript(gone);
        port->queue(testing::FakePacket::failingSize("デバイスが無効になりました (0x88890004)"));
    }
    void plugBackIn() { port->setScript(testing::lineDevice()); }

    std::chrono::nanoseconds lineAt(std::string_view prefix) const {
        for (const auto& line : logs->lines()) {
            if (line.message.starts_with(prefix)) {
                return line.at;
            }
        }
        ADD_FAILURE() << "no line " << prefix;
        return {};
    }

    std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> timeline;
};

TEST_F(LostSound, ACallThatStaysUnheardStopsTheSeriesAndIsNeverHungUp) {
    at(virtualMs(2000), [this] { unplug(); });
    runOneAttempt(plays(Sound::ringing()));

    EXPECT_EQ(actions.actions(), (std::vector<std::string>{kDial}));
    const engineState state = engine->State();
    EXPECT_FALSE(state.Running);
    EXPECT_FALSE(state.Connected);
    EXPECT_EQ(state.Phase, "停止");
    EXPECT_EQ(state.Reason, "通話の音声が聞こえなくなりました（通話はそのままです）");
    EXPECT_THAT(state.Counts, IsEmpty());
    const auto gave = lineAt("停止しました: 通話の音声が聞こえなくなりました") -
                      lineAt("　通話の音声が途切れました");
    EXPECT_GT(gave, Engine::kSoundLostLimit);
    EXPECT_LT(gave, Engine::kSoundLostLimit + virtualMs(200));
    EXPECT_EQ(
        linesStartingWith("第 1 回: 通話の音声が聞こえなくなったため、リダイアルを止めました。"
                          "通話は切っていません。"),
        1)
        << ::testing::PrintToString(messages());
}

TEST_F(LostSound, TheNoProgressTimeOutCountsOnlyTheTimeTheCallWasHeard) {
    configure([](AppConfig& c) { c.NoProgressTimeout = 7; });
    at(virtualMs(2000), [this] { unplug(); });
    at(virtualMs(4000), [this] { plugBackIn(); });
    runOneAttempt(plays(Sound::silence()));

    const auto after = outcomeAfter("第 1 回: 無反応（7 秒間 呼出音も音声もなし）→ 切断して再発信");
    // Counting the lost span too would end it at 7 s. The device opens again on the capture
    // tick that follows the plug-in.
    EXPECT_GT(after, virtualMs(8900));
    EXPECT_LT(after, virtualMs(9300));
    EXPECT_EQ(linesStartingWith("　通話の音声が途切れました"), 1);
    EXPECT_EQ(linesStartingWith("　通話の音声が戻りました"), 1);
    EXPECT_EQ(engine->State().Counts, (Counts{{"無反応", 1}}));
}

struct BetweenCallsCase {
    const char* name;
    std::optional<std::chrono::nanoseconds> backAfter;  // after the hang-up; none: never
    int dials;
};

void PrintTo(const BetweenCallsCase& c, std::ostream* out) {
    *out << c.name;
}

class SoundBetweenCalls : public LostSound,
                          public ::testing::WithParamInterface<BetweenCallsCase> {};

TEST_P(SoundBetweenCalls, TheNextDialWaitsForTheSound) {
    const BetweenCallsCase& c = GetParam();
    configure([](AppConfig& cfg) { cfg.MaxAttempts = 2; });
    actions.onHangup([&] {
        if (actions.count("hangup") == 0) {
            unplug();
            if (c.backAfter) {
                at(clock->elapsed() + *c.backAfter, [this] { plugBackIn(); });
            }
        }
    });
    actions.script({plays(Sound::busy())}, plays(Sound::busy()));
    startSeries();
    waitForEnd();

    EXPECT_EQ(actions.count("dial"), c.dials);
    if (c.dials == 1) {
        EXPECT_EQ(engine->State().Reason, "通話の音声を取り込めません");
        EXPECT_EQ(
            linesStartingWith("通話の音声を取り込めないため、発信せずにリダイアルを止めました。"),
            1);
    } else {
        EXPECT_EQ(engine->State().Counts, (Counts{{"話中", 2}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundBetweenCalls,
                         ::testing::Values(BetweenCallsCase{"NeverBack", std::nullopt, 1},
                                           BetweenCallsCase{"BackWithinTheLimit", virtualMs(3000),
                                                            2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
