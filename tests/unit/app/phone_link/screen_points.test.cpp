#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/phone_link/screen_points.hpp"
#include "unit/app/phone_link/phone_link_fixture.hpp"

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

struct PointWindowCase {
    std::string name;
    std::string winTitle;
    std::string pointProcess;
    std::string settingsProcess;
    std::uintptr_t expected;  // 0: none
};

void PrintTo(const PointWindowCase& c, std::ostream* os) {
    *os << c.name;
}

class PointWindow : public ::testing::TestWithParam<PointWindowCase> {};

TEST_P(PointWindow, MatchesTheExactTitleAndTheProcessInListOrder) {
    const PointWindowCase& c = GetParam();
    FakeDesktop desktop;
    desktop.windows = {
        {handle(1), "スマートフォン連携 - 通話", "Other.exe", 10},
        {handle(2), "スマートフォン連携", "phoneexperiencehost.EXE", 10},
        {handle(3), "スマートフォン連携", "PhoneExperienceHost.exe", 99},
        {handle(4), "Call", "Dialer.exe", 10},
    };
    AppConfig cfg;
    cfg.ProcessName = c.settingsProcess;
    ScreenPoint p;
    p.WinTitle = c.winTitle;
    p.Process = c.pointProcess;
    EXPECT_EQ(pointWindow(desktop, cfg, p), handle(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointWindow,
    ::testing::Values(PointWindowCase{"NoTitleNoWindow", "", "PhoneExperienceHost.exe", "", 0},
                      PointWindowCase{"FirstListedOfTheProcessIgnoringCase", "スマートフォン連携",
                                      "PhoneExperienceHost.exe", "", 2},
                      PointWindowCase{"TitleIsWholeText", "スマートフォン",
                                      "PhoneExperienceHost.exe", "", 0},
                      PointWindowCase{"TitleIsCaseSensitive", "call", "Dialer.exe", "", 0},
                      PointWindowCase{"PointProcessWinsOverSettings", "Call", "Dialer.exe",
                                      "PhoneExperienceHost.exe", 4},
                      PointWindowCase{"SettingsProcessWhenPointHasNone",
                                      "スマートフォン連携 - 通話", "", "other.exe", 1},
                      PointWindowCase{"WrongProcess", "Call", "", "PhoneExperienceHost.exe", 0},
                      PointWindowCase{"AnyProcessWhenNoneNamed", "Call", "", "", 4}),
    [](const auto& info) { return info.param.name; });

class ScreenPoints : public PhoneLinkFixture {};

TEST_F(ScreenPoints, AMovedWindowIsFollowedAndAGoneOneFallsBackToTheRecordedScreenPosition) {
    const ScreenPoint p = recordedAt(20, 30, 520, 330, "スマートフォン連携");
    EXPECT_EQ(pointToScreen(desktop, cfg, p), (point{120, 80}));

    ScreenPoint renamed = p;
    renamed.WinTitle = "スマートフォン連携（旧）";
    EXPECT_EQ(pointToScreen(desktop, cfg, renamed), (point{520, 330}));
}

TEST_F(ScreenPoints, TheDefaultHangupPointTargetsThePhoneLinkWindowOfTheSettings) {
    EXPECT_EQ(pointWindow(desktop, cfg, cfg.HangupPos), noWindow);
    EXPECT_EQ(targetWindow(desktop, cfg, cfg.HangupPos), phoneLink);
}

TEST_F(ScreenPoints, APointInAnotherWindowTargetsThatWindow) {
    desktop.windows.push_back({callWindow, "通話中", "PhoneExperienceHost.exe", 100});
    EXPECT_EQ(targetWindow(desktop, cfg, recordedAt(1, 1, 1, 1, "通話中")), callWindow);
}

TEST_F(ScreenPoints, ClickPointFocusesItsWindowAndClicksItsPresentPlace) {
    clickPoint(desktop, cfg, recordedAt(20, 30, 520, 330, "スマートフォン連携"));
    EXPECT_EQ(desktop.log, focusLines(other, phoneLink) + clickLines(120, 80));
}

TEST_F(ScreenPoints, APointWhoseWindowChangedTitleIsClickedAtItsOldPlaceInPhoneLink) {
    clickPoint(desktop, cfg, recordedAt(20, 30, 520, 330, "旧タイトル"));
    EXPECT_EQ(desktop.log, focusLines(other, phoneLink) + clickLines(520, 330));
}

TEST_F(ScreenPoints, WithoutRestoreCursorTheCursorStaysWhereItClicked) {
    cfg.RestoreCursor = false;
    clickScreen(desktop, cfg, point{640, 480});
    auto expected = focusLines(other, phoneLink) + clickLines(640, 480);
    expected.pop_back();
    EXPECT_EQ(desktop.log, expected);
}

TEST_F(ScreenPoints, ClicksGoOutEvenWithoutAnyWindowToFocus) {
    desktop.windows.clear();
    clickScreen(desktop, cfg, point{640, 480});
    EXPECT_EQ(desktop.log, clickLines(640, 480));
}

// actPoint: how each answer of the helper to "invoke" is acted on.
struct ActCase {
    std::string name;
    bool useUia;
    bool set;
    FakeHelper::Answer invoke;
    std::vector<std::string> trace;  // after the invoke request, if any
    std::string error;               // empty: success
    std::vector<std::string> log;
};

void PrintTo(const ActCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string invokeLine =
    R"(helper {"aid":"CallButton","cmd":"invoke","name":"","proc":""} 6s)";

std::vector<ActCase> actCases() {
    const auto recordedClick =
        focusLines(PhoneLinkFixture::other, PhoneLinkFixture::phoneLink) + clickLines(130, 90);
    const auto centreClick =
        focusLines(PhoneLinkFixture::other, PhoneLinkFixture::phoneLink) + clickLines(640, 480);
    const std::string fallback =
        "UI オートメーション失敗（発信ボタン）: UI オートメーションが応答しません → "
        "座標クリックで代替";
    return {
        {"Invoked", true, true, ok(), {}, "", {}},
        {"FoundWithoutPatternIsClickedAtItsCentre",
         true,
         true,
         withElementAt(failed("nopattern"), 640, 480),
         centreClick,
         "",
         {}},
        {"NotFoundWithoutCoordinates",
         true,
         false,
         failed("notfound"),
         {},
         "「発信ボタン」が見つかりません",
         {}},
        {"NotFoundWithCoordinatesClicksThemSilently",
         true,
         true,
         failed("notfound"),
         recordedClick,
         "",
         {}},
        {"OtherFailureWithCoordinatesClicksThem",
         true,
         true,
         failed("boom"),
         recordedClick,
         "",
         {}},
        {"OtherFailureWithoutCoordinates",
         true,
         false,
         failed("boom"),
         {},
         "「発信ボタン」が未設定です",
         {}},
        {"HelperDownWithCoordinates", true, true, helperDown(), recordedClick, "", {fallback}},
        {"HelperDownWithoutCoordinates",
         true,
         false,
         helperDown(),
         {},
         "「発信ボタン」が未設定です",
         {fallback}},
        {"CoordinatesOnly", false, true, ok(), recordedClick, "", {}},
        {"NothingRecorded", false, false, ok(), {}, "「発信ボタン」が未設定です", {}},
    };
}

class ActPoint : public PhoneLinkFixture, public ::testing::WithParamInterface<ActCase> {};

TEST_P(ActPoint, PressesTheElementFirstAndTheCoordinatesAsFallback) {
    const ActCase& c = GetParam();
    ScreenPoint p = recordedAt(30, 40, 530, 340, "スマートフォン連携");
    p.Set = c.set;
    p.UseUIA = c.useUia;
    p.UIAId = "CallButton";
    p.Process.clear();
    helper.answer("invoke", {c.invoke});

    const auto result = actions.actPoint(cfg, "発信ボタン", p);

    if (c.error.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.error);
    }
    const auto expected = c.useUia ? std::vector<std::string>{invokeLine} + c.trace : c.trace;
    EXPECT_EQ(desktop.log, expected);
    EXPECT_EQ(logged(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, ActPoint, ::testing::ValuesIn(actCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
