/*
 * Checks what PhoneLinkActions does when it hangs up and when a call gets connected, on a fake
 * desktop, a scripted helper and virtual time. Desktop operations, helper requests and waits all
 * land in desktop.log in order, so comparing that one vector also proves that nothing extra was
 * done. User-visible messages are compared separately through logged(). Alerts run as background
 * tasks, so the tests that expect them call waitForTasks, or destroy the actions, before they read
 * the trace.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "unit/app/phone_link/phone_link_fixture.hpp"

namespace quorvane {
namespace {

using namespace testing;

// Must match FakeHelper::Call to the letter: the dumped request, then the timeout in whole
// seconds. A changed key or timeout in the request shows up here as a failed comparison.
const std::string endCallInvoke =
    R"(helper {"aid":"EndCallButton","cmd":"invoke","name":"通話終了","proc":"PhoneExperienceHost"} 6s)";
const std::string escKey = "send vk 1B down, vk 1B up";
const std::string showCallWindow = R"(helper {"action":"show","cmd":"pl_callwin"} 5s)";
const std::string showMain = R"(helper {"action":"show","cmd":"pl_main"} 5s)";
const std::string connectedScript = "window.onConnected && onConnected()";

struct HangupCase {
    std::string name;
    std::string method;
    std::string key;
    // Scripted reply to "invoke"; it has no effect in rows whose method never presses the button.
    FakeHelper::Answer invoke;
    std::string pointWindowTitle;  // of the hang-up element
    std::vector<std::string> trace;
    std::vector<std::string> log;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const HangupCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<HangupCase> hangupCases() {
    const auto focusPhoneLink = focusLines(PhoneLinkFixture::other, PhoneLinkFixture::phoneLink);
    const auto focusCall = focusLines(PhoneLinkFixture::other, PhoneLinkFixture::callWindow);
    // Rows with an empty title expect the key to go to phoneLink; "通話中" matches the window the
    // test adds, so the focus moves to callWindow. In "both" the press comes before the focus and
    // the key, and a failed press is logged without holding the key back. For Alt+F4 the modifier
    // goes down first and up last: 12, 73, 73, 12.
    return {
        {"Click", "click", "Esc", ok(), "", {endCallInvoke}, {}},
        {"Key", "key", "Esc", ok(), "", focusPhoneLink + std::vector<std::string>{escKey}, {}},
        {"Both",
         "both",
         "Esc",
         ok(),
         "",
         std::vector<std::string>{endCallInvoke} + focusPhoneLink + std::vector{escKey},
         {}},
        {"BothKeyToThePointsOwnWindow",
         "both",
         "Alt+F4",
         ok(),
         "通話中",
         std::vector<std::string>{endCallInvoke} + focusCall +
             std::vector<std::string>{"send vk 12 down, vk 73 down, vk 73 up, vk 12 up"},
         {}},
        {"EmptyKeyOnlyFocuses", "key", "", ok(), "", focusPhoneLink, {}},
        {"ClickedButtonGone",
         "click",
         "Esc",
         failed("notfound"),
         "",
         {endCallInvoke},
         {"切断操作: 「切断ボタン」が見つかりません"}},
        {"BothGoesOnToTheKeyAfterAFailedPress",
         "both",
         "Esc",
         failed("notfound"),
         "",
         std::vector<std::string>{endCallInvoke} + focusPhoneLink + std::vector{escKey},
         {"切断操作: 「切断ボタン」が見つかりません"}},
        {"UnknownMethodDoesNothing", "none", "Esc", ok(), "", {}, {}},
        {"EmptyMethodDoesNothing", "", "Esc", ok(), "", {}, {}},
    };
}

// The leading colons matter: inside quorvane, plain `testing` is quorvane::testing. TEST_F cases
// on this class have no parameter and must not call GetParam.
class Hangup : public PhoneLinkFixture, public ::testing::WithParamInterface<HangupCase> {};

TEST_P(Hangup, PressesTheButtonOrTheKeyOrBoth) {
    const HangupCase& c = GetParam();
    desktop.windows.push_back({callWindow, "通話中", "PhoneExperienceHost.exe", 1000});
    cfg.HangupMethod = c.method;
    cfg.HangupKey = c.key;
    // Only the title is set; the EndCallButton element in the expected request comes from
    // AppConfig's defaults.
    cfg.HangupPos.WinTitle = c.pointWindowTitle;
    helper.answer("invoke", {c.invoke});

    actions.hangup(cfg);

    EXPECT_EQ(desktop.log, c.trace);
    EXPECT_EQ(logged(), c.log);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Methods, Hangup, ::testing::ValuesIn(hangupCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(Hangup, AButtonWithoutElementOrCoordinatesIsReportedAsNotSet) {
    // An empty point replaces the default element. The empty trace shows that neither a request
    // nor a key press follows.
    cfg.HangupPos = ScreenPoint{};
    actions.hangup(cfg);
    EXPECT_THAT(desktop.log, ::testing::IsEmpty());
    EXPECT_EQ(logged(), std::vector<std::string>{"切断操作: 「切断ボタン」が未設定です"});
}

// --- after an answer ---

const std::vector<std::string> threeAlerts{"alert",    "wait 700", "alert",
                                           "wait 700", "alert",    "wait 700"};

struct ShowCase {
    std::string name;
    // Reply to "pl_callwin show"; an error of either kind, from the helper or from the connection
    // to it, must lead on to pl_main.
    FakeHelper::Answer callWindowShown;
    std::vector<std::string> helperTrace;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectedAuto : public PhoneLinkFixture, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ConnectedAuto, ShowsTheCallWindowOrElseTheMainWindowThenFlashesAndAlerts) {
    helper.answer("pl_callwin show", {GetParam().callWindowShown});
    // The fallback fails too, so the rows that reach it also prove that this neither stops the
    // flash and the alerts nor gets logged.
    helper.answer("pl_main show", {failed("nowindow")});

    actions.onConnected(cfg);
    actions.waitForTasks();

    EXPECT_EQ(desktop.log,
              GetParam().helperTrace + std::vector<std::string>{"flash h9"} + threeAlerts);
    EXPECT_EQ(page->scripts(), std::vector<std::string>{connectedScript});
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectedAuto,
    ::testing::Values(ShowCase{"CallWindowShown", ok(), {showCallWindow}},
                      ShowCase{"NoCallWindow", failed("nocallwindow"), {showCallWindow, showMain}},
                      ShowCase{"HelperDown", helperDown(), {showCallWindow, showMain}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConnectedAuto, OtherMethodsBringTheHangupPointsWindowForward) {
    // With this method the window is focused directly, without the helper. The default hang-up
    // point names no window, so phoneLink is the one expected.
    cfg.DialMethod = "click";
    actions.onConnected(cfg);
    actions.waitForTasks();
    EXPECT_EQ(desktop.log,
              focusLines(other, phoneLink) + std::vector<std::string>{"flash h9"} + threeAlerts);
    EXPECT_TRUE(helper.requests().empty());
}

TEST_F(ConnectedAuto, WithTheAlertOffStillFlashesAndTellsThePage) {
    cfg.AlertSound = false;
    helper.answer("pl_callwin", {ok()});
    actions.onConnected(cfg);
    actions.waitForTasks();
    EXPECT_EQ(desktop.log, (std::vector<std::string>{showCallWindow, "flash h9"}));
    EXPECT_EQ(page->scripts(), std::vector<std::string>{connectedScript});
}

TEST_F(ConnectedAuto, WithoutItsOwnWindowTheProgramSkipsTheFlash) {
    // The fixture's lambda reads programWindow when it is called, so the change reaches the
    // actions already built.
    programWindow = noWindow;
    cfg.AlertSound = false;
    helper.answer("pl_callwin", {ok()});
    actions.onConnected(cfg);
    EXPECT_EQ(desktop.log, std::vector<std::string>{showCallWindow});
    EXPECT_EQ(page->scripts(), std::vector<std::string>{connectedScript});

    // Built without the window function. It shares the desktop, so its request is appended to the
    // first one and still no flash follows.
    PhoneLinkActions noWindowFunction(app, desktop, helper, clock);
    noWindowFunction.onConnected(cfg);
    EXPECT_EQ(desktop.log, (std::vector<std::string>{showCallWindow, showCallWindow}));
}

// --- the repeating alert ---

class RepeatingAlert : public PhoneLinkFixture {
  protected:
    RepeatingAlert() {
        cfg.RepeatAlert = true;
        helper.answer("pl_callwin", {ok()});
    }

    long count(std::string_view line) const { return std::ranges::count(desktop.log, line); }
};

TEST_F(RepeatingAlert, ComesBackEveryFiveSecondsForAMinute) {
    // With the sound on, the last round's three notes still take their 2.1 s.
    const struct {
        bool sound;
        long alerts;
        // Rounds are spaced from start to start: 11 gaps of 5 s give 55 s, and only the last
        // round's notes add to it. If each round's 2.1 s pushed the next one back, the total would
        // be 80.2 s.
        std::chrono::milliseconds lasts;
    } cases[] = {{false, 0, 55'000ms}, {true, 3 * 12, 57'100ms}};
    for (const auto& c : cases) {
        // Both cases share one fixture, so the trace is emptied and time is measured from `start`,
        // not from zero.
        desktop.log.clear();
        cfg.AlertSound = c.sound;
        // The user works in another window meanwhile.
        clock.beforeSleep = [this](std::chrono::nanoseconds, const StopSignal*) {
            // Takes the foreground away at every wait, so that each later round has to bring the
            // program's window forward again.
            desktop.foreground = other;
        };
        const auto start = clock.elapsed();
        actions.onConnected(cfg);
        actions.waitForTasks();
        // The answer's own flash, then one at 5, 10, ... 55 s, each with the window brought
        // forward.
        EXPECT_EQ(count("flash h9"), 12) << c.sound;
        // One fewer than the flashes: the answer itself shows the call window through the helper
        // and leaves h9 where it is.
        EXPECT_EQ(count("foreground h9"), 11) << c.sound;
        EXPECT_EQ(count("alert"), c.alerts);
        EXPECT_EQ(clock.elapsed() - start, c.lasts) << c.sound;
    }
}

TEST_F(RepeatingAlert, EndsWhenTheUserHasSeenIt) {
    cfg.AlertSound = false;
    // The user closes the banner 12 s after the answer, while the alert waits for its third round.
    clock.beforeSleep = [this](std::chrono::nanoseconds, const StopSignal*) {
        // The hook runs before time moves, so this first holds at the wait that begins at 10 s.
        // endAlert cuts that wait short: the clock stays at 10 s, after flashes at 0, 5 and 10 s.
        // It is called on the waiting thread itself, so it must not block until the alert has
        // ended.
        if (clock.elapsed() >= std::chrono::seconds(10)) {
            actions.endAlert();
        }
    };
    actions.onConnected(cfg);
    actions.waitForTasks();
    EXPECT_EQ(count("flash h9"), 3);
    EXPECT_EQ(clock.elapsed(), std::chrono::seconds(10));
}

TEST_F(RepeatingAlert, IsOffByDefault) {
    // Undoes the constructor's RepeatAlert, leaving a single round of three notes.
    cfg = AppConfig{};
    helper.answer("pl_callwin", {ok()});
    actions.onConnected(cfg);
    actions.waitForTasks();
    EXPECT_EQ(count("flash h9"), 1);
    EXPECT_EQ(count("alert"), 3);
}

// --- background tasks at shutdown ---

// Time that never passes by itself: a wait ends only when its stop signal fires.
class StandingClock final : public Clock {
  public:
    time_point now() const override { return {}; }
    bool sleep(std::chrono::nanoseconds, const StopSignal* stop) override {
        if (stop == nullptr) {
            // Without a signal nothing could ever end the wait, so it counts as fully slept.
            return true;
        }
        stop->wait();
        return false;
    }
};

TEST_F(ConnectedAuto, DestroyingTheActionsEndsTheirBackgroundTasks) {
    StandingClock standing;
    helper.answer("pl_dial", {ok()});
    helper.answer("pl_callwin", {ok()});
    // Held in an optional so that the test can destroy the actions while their tasks are waiting
    // and the fakes are still alive.
    auto owner = std::make_optional<PhoneLinkActions>(app, desktop, helper, standing);
    ASSERT_TRUE(owner->dial(cfg, "0312345678").has_value());
    cfg.RepeatAlert = true;  // waits on a signal of its own
    owner->onConnected(cfg);

    owner.reset();  // hangs here if a task outlived its stop

    // The first note sounds, then the pause after it is cut short, so the other two never come.
    EXPECT_EQ(std::ranges::count(desktop.log, "alert"), 1);
    // The minimising task was stopped in its first wait, before any request.
    const auto requests = helper.requests();
    EXPECT_EQ(std::ranges::count_if(
                  requests, [](const auto& r) { return r.json.value("action", "") == "min"; }),
              0);
}

}  // namespace
}  // namespace quorvane
