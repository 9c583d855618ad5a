#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/phone_link/point_recording.hpp"
#include "app/settings/config_file.hpp"
#include "unit/app/phone_link/phone_link_fixture.hpp"

namespace quorvane {
namespace {

using namespace testing;
using ::testing::IsEmpty;

// The cursor rests at (130, 90) on the screen: (30, 40) inside Phone Link's client area, which
// starts at (100, 50).
const std::string probe = R"(helper {"cmd":"point","x":130,"y":90} 8s)";
const std::vector<std::string> countdownWaits{"wait 1000", "wait 1000", "wait 1000"};

std::string countdown(const std::string& kind, int n) {
    return "window.countdown && countdown(\"" + kind + "\"," + std::to_string(n) + ")";
}
std::vector<std::string> fullCountdown(const std::string& kind) {
    return {countdown(kind, 3), countdown(kind, 2), countdown(kind, 1), countdown(kind, 0)};
}
std::string toast(const std::string& text) {
    return "window.toast && toast(\"" + text + "\")";
}

uiaResp elementAnswer(std::string name, std::string aid, std::string type) {
    uiaResp resp = ok();
    uiaEl el;
    el.Name = std::move(name);
    el.AID = std::move(aid);
    el.Type = std::move(type);
    el.X = 131;
    el.Y = 88;
    resp.El = el;
    return resp;
}

// The point as recorded at the cursor in Phone Link, before the element probe.
ScreenPoint recordedInPhoneLink() {
    ScreenPoint p = recordedAt(30, 40, 130, 90, "スマートフォン連携");
    p.Color = 0x332211;  // red 0x11, green 0x22, blue 0x33
    return p;
}

class Record : public PhoneLinkFixture {
  protected:
    Record() {
        desktop.windows.push_back({ownWindow, "Quorvane", "Quorvane.exe", 400'000});
        desktop.cursor = point{130, 90};
        desktop.underCursor = phoneLink;
        desktop.pixels[{130, 90}] = 0x332211;
    }

    void record(const std::string& kind) {
        recorder.recordPoint(kind);
        recorder.waitForTasks();
    }

    std::vector<std::string> scripts(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& script : page->scripts()) {
            if (script.starts_with(prefix)) {
                found.push_back(script);
            }
        }
        return found;
    }

    const AppConfig before = app.Config();
    // Last: its task ends before the fakes go.
    PointRecorder recorder{app, desktop, helper, clock, "Quorvane.exe"};
};

TEST_F(Record, CallButtonWithANameIsStoredAsElementAndCoordinates) {
    helper.answer("point", {elementAnswer("通話", "ButtonCall", "Button")});

    record("call");

    ScreenPoint expected = recordedInPhoneLink();
    expected.UseUIA = true;
    expected.UIAName = "通話";
    expected.UIAId = "ButtonCall";
    expected.UIAType = "Button";
    EXPECT_EQ(app.Config().CallBtnPos, expected);
    EXPECT_EQ(loadConfigFile(folder.path() / "config.json").config.CallBtnPos, expected);
    EXPECT_EQ(app.Config().NumberPos, before.NumberPos);
    EXPECT_EQ(app.Config().HangupPos, before.HangupPos);

    EXPECT_EQ(logged(),
              std::vector<std::string>{"位置を記録 [call]: ウィンドウ「スマートフォン連携」内 "
                                       "(30,40) / 色 #112233 / UI 要素: Button「通話」"});
    EXPECT_EQ(desktop.log, countdownWaits + std::vector<std::string>{probe});
    EXPECT_EQ(scripts("window.countdown"), fullCountdown("call"));
    // The page gets the new settings after the countdown closed.
    const std::vector<std::string> all = page->scripts();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], countdown("call", 0));
    EXPECT_TRUE(all.back().starts_with("window.onConfig && onConfig({")) << all.back();
}

struct ProbeCase {
    std::string name;
    FakeHelper::Answer answer;
    bool useUIA;
    std::string uiaName, uiaId, uiaType;
    std::string note;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordProbe : public Record, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(RecordProbe, ElementDecidesHowThePointIsOperatedAndTheLogSaysWhy) {
    const ProbeCase& c = GetParam();
    helper.answer("point", {c.answer});

    record("number");

    ScreenPoint expected = recordedInPhoneLink();
    expected.UseUIA = c.useUIA;
    expected.UIAName = c.uiaName;
    expected.UIAId = c.uiaId;
    expected.UIAType = c.uiaType;
    EXPECT_EQ(app.Config().NumberPos, expected);
    EXPECT_EQ(logged(),
              std::vector<std::string>{
                  "位置を記録 [number]: ウィンドウ「スマートフォン連携」内 (30,40) / 色 #112233" +
                  c.note});
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecordProbe,
    ::testing::Values(
        ProbeCase{"AutomationIdOnly", elementAnswer("", "TextBox", "Edit"), true, "", "TextBox",
                  "Edit", " / UI 要素: Edit「」"},
        ProbeCase{"HelperDown", helperDown(), false, "", "", "",
                  " / UI 要素は取得できず（座標で操作します）: UI オートメーションが応答しません"},
        ProbeCase{"NoElement", failed("no element"), false, "", "", "",
                  " / UI 要素は取得できず（座標で操作します）: 要素なし: no element"},
        ProbeCase{"NamelessElement", elementAnswer("", "", "Pane"), false, "", "", "",
                  " / UI 要素に名前がないため座標で操作します"}),
    [](const auto& info) { return info.param.name; });

struct KindCase {
    std::string kind;
    ScreenPoint AppConfig::*field;  // nullptr: no point is stored
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.kind;
}

class RecordKind : public Record, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RecordKind, ReplacesOnlyItsOwnPointAndFillsAnEmptyProcessName) {
    app.updateConfig([](AppConfig& cfg) {
        cfg.ProcessName.clear();
        cfg.NumberPos = element("OldNumber");
        cfg.CallBtnPos = element("OldCall");
        cfg.HangupPos = element("OldHangup");
    });
    const AppConfig old = app.Config();
    helper.answer("point", {helperDown()});

    record(GetParam().kind);

    AppConfig expected = old;
    expected.ProcessName = "PhoneExperienceHost.exe";
    if (GetParam().field != nullptr) {
        expected.*GetParam().field = recordedInPhoneLink();
    }
    EXPECT_EQ(app.Config(), expected);
    EXPECT_EQ(desktop.log, countdownWaits + std::vector<std::string>{probe});
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_TRUE(logged()[0].starts_with("位置を記録 [" + GetParam().kind + "]: ")) << logged()[0];
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordKind,
                         ::testing::Values(KindCase{"number", &AppConfig::NumberPos},
                                           KindCase{"call", &AppConfig::CallBtnPos},
                                           KindCase{"hangup", &AppConfig::HangupPos},
                                           KindCase{"other", nullptr}),
                         [](const auto& info) { return info.param.kind; });

TEST_F(Record, WindowStoresTheForegroundWindowAndReconfiguresTheHelper) {
    desktop.foreground = other;

    record("window");

    AppConfig expected = before;
    expected.ProcessName = "notepad.exe";
    expected.WindowTitle = "メモ帳";
    EXPECT_EQ(app.Config(), expected);
    // No element probe for a window.
    EXPECT_EQ(desktop.log,
              countdownWaits + std::vector<std::string>{"configure notepad.exe メモ帳"});
    EXPECT_EQ(logged(), std::vector<std::string>{"対象ウィンドウを記録: 「メモ帳」(notepad.exe)"});
    EXPECT_EQ(scripts("window.countdown"), fullCountdown("window"));
    EXPECT_EQ(scripts("window.onConfig").size(), 1u);
}

struct RefusalCase {
    std::string name;
    std::string kind;
    WindowHandle foreground;
    WindowHandle underCursor;
    std::string ownProcess;
    std::string toast;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string selfChosen =
    "このアプリ自身が選択されました。スマートフォン連携の画面上で操作してください";
const std::string noWindowFound = "ウィンドウを取得できませんでした";

class RecordRefusal : public Record, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RecordRefusal, ToastsAndStoresNothing) {
    const RefusalCase& c = GetParam();
    desktop.foreground = c.foreground;
    desktop.underCursor = c.underCursor;
    PointRecorder own{app, desktop, helper, clock, c.ownProcess};

    own.recordPoint(c.kind);
    own.waitForTasks();

    EXPECT_EQ(app.Config(), before);
    EXPECT_EQ(desktop.log, countdownWaits);  // no probe, no reconfiguration
    EXPECT_THAT(logged(), IsEmpty());
    EXPECT_EQ(scripts("window.toast"), std::vector<std::string>{toast(c.toast)});
    EXPECT_EQ(scripts("window.countdown"), fullCountdown(c.kind));
    EXPECT_THAT(scripts("window.onConfig"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRefusal,
    ::testing::Values(
        // Pressing the button leaves the program in front.
        RefusalCase{"OwnWindowInFront", "window", PhoneLinkFixture::ownWindow, noWindow,
                    "Quorvane.exe", selfChosen},
        RefusalCase{"OwnWindowUnderTheCursorInAnotherCase", "call", PhoneLinkFixture::other,
                    PhoneLinkFixture::ownWindow, "QUORVANE.EXE", selfChosen},
        RefusalCase{"NothingUnderTheCursor", "call", PhoneLinkFixture::other, noWindow,
                    "Quorvane.exe", noWindowFound},
        // It closed before its client area could be read.
        RefusalCase{"WindowGoneBeforeItIsMeasured", "number", PhoneLinkFixture::other,
                    PhoneLinkFixture::other, "Quorvane.exe", noWindowFound},
        RefusalCase{"NothingInFront", "window", noWindow, PhoneLinkFixture::phoneLink,
                    "Quorvane.exe", noWindowFound}),
    [](const auto& info) { return info.param.name; });

TEST(ColorOrder, WindowsValueBecomesRedGreenBlue) {
    EXPECT_EQ(bgr2rgb(0x00332211), 0x112233u);
    EXPECT_EQ(bgr2rgb(0xFF0000FF), 0xFF0000u);  // the top byte is dropped
    EXPECT_EQ(bgr2rgb(0x0000FF00), 0x00FF00u);
}

// Holds the first countdown wait until the test lets it go.
class HeldCountdown {
  public:
    explicit HeldCountdown(TracingClock& clock) {
        clock.beforeSleep = [this](std::chrono::nanoseconds, const StopSignal* stop) {
            if (!held_.exchange(true)) {
                reached_.set_value();
                if (untilStopped_) {
                    stop->wait();
                } else {
                    release_.get_future().wait();
                }
            }
        };
    }
    void untilStopped() { untilStopped_ = true; }
    void awaitReached() { reached_.get_future().wait(); }
    void release() { release_.set_value(); }

  private:
    std::atomic<bool> held_{false};
    bool untilStopped_ = false;
    std::promise<void> reached_;
    std::promise<void> release_;
};

TEST_F(Record, SecondRequestDuringTheCountdownIsIgnored) {
    HeldCountdown held(clock);
    helper.answer("point", {elementAnswer("通話", "ButtonCall", "Button")});

    recorder.recordPoint("call");
    held.awaitReached();
    recorder.recordPoint("number");
    held.release();
    recorder.waitForTasks();

    EXPECT_EQ(scripts("window.countdown"), fullCountdown("call"));
    EXPECT_TRUE(app.Config().CallBtnPos.Set);
    EXPECT_EQ(app.Config().NumberPos, before.NumberPos);

    // Over: the next request records.
    record("number");
    EXPECT_TRUE(app.Config().NumberPos.Set);
}

TEST_F(Record, DestroyingTheRecorderEndsTheCountdownAndFreesTheNextRecording) {
    HeldCountdown held(clock);
    held.untilStopped();
    auto early = std::make_unique<PointRecorder>(app, desktop, helper, clock, "Quorvane.exe");

    early->recordPoint("call");
    held.awaitReached();
    early.reset();

    EXPECT_EQ(app.Config(), before);
    EXPECT_EQ(scripts("window.countdown"),
              (std::vector<std::string>{countdown("call", 3), countdown("call", 0)}));
    ASSERT_TRUE(app.tryBeginBusyOp());
    app.endBusyOp();
}

}  // namespace
}  // namespace quorvane
