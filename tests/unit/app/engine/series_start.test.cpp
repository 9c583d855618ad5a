/*
 * Checks what the engine's Start refuses, in which order its checks run, and what an accepted
 * start resets and logs. A test edits the AppConfig through configure, prepares the helper or the
 * audio port where they matter, calls Start, and then reads the error, State() and the recorded
 * messages, helper requests and actions. The refusal table also demands that a refused start
 * changes no state and logs nothing. An accepted start runs until Stop and wait end the series.
 * One further test pins the JSON form of engineState.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "unit/app/engine/engine_rig.hpp"

namespace quorvane {
namespace {

using testing::Attempt;
using testing::coordinatePoint;
using ::testing::ElementsAre;
using testing::failsToDial;
using ::testing::IsEmpty;
using testing::plays;
using testing::Sound;

// One row of the refusal table. The message is compared whole, so a reworded check or a changed
// order of checks shows up here.
struct Refusal {
    const char* name;
    std::function<void(AppConfig&)> setup;
    // What the helper answers to "pl_state"; nullopt: the call fails.
    std::optional<bool> mainWindow;
    std::string message;
};

// googletest finds this by argument-dependent lookup and prints the name for a failing case;
// without it the struct would appear as raw bytes.
void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

// Every case also breaks all the checks after its own, and audio capture is not running: the
// message shows that the checks run in their order and the first failing one answers.
void breakAllFrom(AppConfig& c) {
    c.NumberPos = {};
    // The scheme is acceptable but {number} is missing, so the placeholder check answers before
    // the scheme check has anything to refuse.
    c.URITemplate = "tel:";
    // "both" needs the hang-up point as well as the key, which keeps both of those checks in play.
    c.HangupMethod = "both";
    c.HangupPos = {};
    // White space instead of an empty string: the key check has to treat tabs and ideographic
    // spaces as blank too.
    c.HangupKey = " \t\u3000";
}

class StartRefusal : public testing::EngineRig, public ::testing::WithParamInterface<Refusal> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefusal,
    ::testing::Values(
        Refusal{"two digits",
                [](AppConfig& c) {
                    // Comes first, so that the assignments after it repair or replace what this
                    // case needs.
                    breakAllFrom(c);
                    c.Number = "1-2";
                },
                std::nullopt, "電話番号を入力してください"},
        Refusal{"letters only",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    c.Number = "abc＋";
                },
                std::nullopt, "電話番号を入力してください"},
        Refusal{"helper unreachable", breakAllFrom, std::nullopt,
                "UI オートメーションが使えません: 応答がありません"},
        Refusal{"no main window", breakAllFrom, false,
                "スマートフォン連携が起動していません。起動してスマートフォンを接続してください"},
        Refusal{"number field not recorded",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    // The helper fails in this row as well, yet its error is not the answer: with
                    // "click" or "uri" the main window is not a condition for starting. The two
                    // helper rows above leave DialMethod as the rig has it.
                    c.DialMethod = "click";
                },
                std::nullopt, "「番号入力欄」を記録してください（設定タブ）"},
        Refusal{"template without the number",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    c.DialMethod = "uri";
                },
                std::nullopt, "URI テンプレートに {number} を含めてください"},
        Refusal{"template that is no telephone link",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    c.DialMethod = "uri";
                    // Holds {number}, so it passes the placeholder check and leaves the scheme as
                    // the thing to refuse.
                    c.URITemplate = "file:///C:/{number}.exe";
                },
                std::nullopt, "URI テンプレートは tel:、callto:、sip: のいずれかで始めてください"},
        // Any of the numbers: the series would stop at the first attempt that dials it.
        Refusal{"number a telephone link cannot carry",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    c.DialMethod = "uri";
                    c.URITemplate = "tel:{number}";
                    // The first number would pass. The second keeps its # as a keypad character,
                    // and the message quotes it.
                    c.Number = "0312345678, 117#";
                },
                std::nullopt, "tel: リンクで発信できるのは数字と + だけの番号です（117#）"},
        // Only exactly "click" needs the number field; other methods go on to the next check.
        Refusal{"hang-up point not recorded",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    c.DialMethod = "Click";
                },
                std::nullopt, "「切断ボタン」を記録してください（設定タブ）"},
        Refusal{"blank hang-up key",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    c.DialMethod = "uri";
                    c.URITemplate = "tel:{number}";
                    c.HangupPos = endCallPoint();
                },
                std::nullopt, "切断キーを入力してください"},
        Refusal{"hang-up key only, blank",
                [](AppConfig& c) {
                    breakAllFrom(c);
                    c.DialMethod = "uri";
                    c.URITemplate = "tel:{number}";
                    // The hang-up point is still unset from breakAllFrom, but "key" does not need
                    // it, so the key check answers.
                    c.HangupMethod = "key";
                },
                std::nullopt, "切断キーを入力してください"},
        Refusal{"audio still opening",
                [](AppConfig& c) {
                    // Does not call breakAllFrom: all settings are good enough, and the capture
                    // that is not running is left as the last reason. "0-1-2" gives 012, and three
                    // digits are enough, against the two of the first row.
                    c.Number = "0-1-2";
                    c.HangupMethod = "both";
                    c.HangupKey = "Esc";
                },
                true, "音声を取得できません: 音声デバイスを準備中です"}));

TEST_P(StartRefusal, TheFirstFailingCheckAnswersAndNothingChanges) {
    configure(GetParam().setup);
    const std::optional<bool> mainWindow = GetParam().mainWindow;
    helper.respondWith([mainWindow](const uiaRequest&) -> std::expected<uiaResp, Error> {
        if (!mainWindow) {
            return std::unexpected(Error{"応答がありません"});
        }
        uiaResp resp;
        resp.OK = true;
        resp.Main = *mainWindow;
        return resp;
    });
    const auto before = engine->State();

    const auto started = engine->Start();

    // Fatal, because error() may be read only from a result that holds no value.
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, GetParam().message);
    EXPECT_EQ(engine->State(), before);
    EXPECT_THAT(messages(), IsEmpty());
    EXPECT_THAT(actions.events(), IsEmpty());
}

class SeriesStart : public testing::EngineRig {};

TEST_F(SeriesStart, AShortNumberIsRefusedWithoutAskingTheHelper) {
    configure([](AppConfig& c) { c.Number = "12"; });
    EXPECT_EQ(engine->Start().error().message, "電話番号を入力してください");
    // An empty request list shows that the number is checked before the helper is called.
    EXPECT_THAT(helper.requests(), IsEmpty());
}

TEST_F(SeriesStart, AListWithAWrongEntryIsRefusedWithoutAskingTheHelper) {
    configure([](AppConfig& c) { c.Number = "03-1234-5678\n12"; });
    EXPECT_EQ(engine->Start().error().message, "電話番号「12」を確認してください");
    EXPECT_THAT(helper.requests(), IsEmpty());
    EXPECT_THAT(messages(), IsEmpty());
}

// The refusal nests three texts: Start's own prefix, the step of the capture that failed, and the
// device's error. Without a recorded error the last part would be the "still opening" text of the
// table above.
TEST_F(SeriesStart, AFailedCaptureIsNamedInTheRefusal) {
    port->setScript([] {
        auto script = testing::lineDevice();
        script.activateError = AudioError{"アクセスが拒否されました。"};
        return script;
    }());
    monitor->Start("", app->Config().detectConfig());
    monitor->Stop();  // the capture thread has ended with its error
    // Guards the premise: if the capture had recorded no error, the comparison below would test a
    // different refusal.
    ASSERT_FALSE(monitor->Info().err.empty());

    EXPECT_EQ(engine->Start().error().message,
              "音声を取得できません: オーディオクライアント取得失敗: アクセスが拒否されました。");
}

// The defaults serve the methods that can dial # and *; the uri row replaces both with a number
// that starts with +. The label is the text expected in the log line.
struct MethodLabel {
    std::string method;
    std::string label;
    // What the number field holds, and what is dialled of it: a tel: link carries no # or *.
    std::string number = "０９０ (1234) ５６７８ #*";
    std::string digits = "09012345678#*";
};

void PrintTo(const MethodLabel& m, std::ostream* out) {
    *out << (m.method.empty() ? "empty" : m.method);
}

class StartLogLine : public testing::EngineRig,
                     public ::testing::WithParamInterface<MethodLabel> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, StartLogLine,
    ::testing::Values(MethodLabel{"auto", "自動（最小化）"}, MethodLabel{"click", "記録方式"},
                      MethodLabel{"uri", "tel: リンク", "+81 (90) 1234 ５６７８", "+819012345678"},
                      MethodLabel{"", ""}));

// The row with an empty method shows that an unknown method does not refuse the start: its label
// is simply empty in the log line, and the number is still dialled.
TEST_P(StartLogLine, AStartResetsTheSeriesAndLogsTheMethod) {
    configure([](AppConfig& c) {
        c.DialMethod = GetParam().method;
        c.NumberPos = coordinatePoint(1, 2);
        c.Number = GetParam().number;
    });
    parkInPhase("発信中");
    actions.script({plays(Sound::silence())});
    startSeries();
    clock->waitParked();

    EXPECT_EQ(messages().front(),
              "リダイアル開始: " + GetParam().digits + "（発信方式: " + GetParam().label + "）");
    const auto state = engine->State();
    EXPECT_TRUE(state.Running);
    EXPECT_FALSE(state.Connected);
    // Must be an empty object, not null, and must hold no counts from before the start.
    EXPECT_THAT(toJson(state)["counts"], ::testing::Eq(nlohmann::ordered_json::object()));
    engine->Stop("停止ボタン");
    engine->wait();
    // Read after wait(), when the series has ended. The action carries the sanitised digits, not
    // the text of the field.
    EXPECT_THAT(actions.actions(), ElementsAre("dial " + GetParam().digits));
}

// Compares the dumped text rather than parsed objects, which also fixes the order of the keys.
// hasLast and connected are not set here, so their defaults show.
TEST(EngineStateJson, HoldsEveryKeyInOrderWithCountsAsAnObject) {
    engineState state;
    state.Running = true;
    state.Phase = "呼出中";
    state.Reason = "呼出中";
    state.Attempt = 2;
    state.Number = "06-1234-5678";
    state.Numbers = 2;
    state.Elapsed = 12.5;
    state.Counts = {{"話中", 1}};
    state.ScheduledAt = "2026-12-16T10:00:00+09:00";
    EXPECT_EQ(toJson(state).dump(),
              R"({"running":true,"phase":"呼出中","reason":"呼出中","attempt":2,)"
              R"("number":"06-1234-5678","numbers":2,)"
              R"("elapsed":12.5,"connected":false,"counts":{"話中":1},"hasLast":false,)"
              R"("scheduledAt":"2026-12-16T10:00:00+09:00"})");
    // A json value that nothing was put into would dump as null; a state without counts must still
    // give an object.
    EXPECT_EQ(toJson(engineState{})["counts"].dump(), "{}");
}

}  // namespace
}  // namespace quorvane
