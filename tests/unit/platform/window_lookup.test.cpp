/*
 * Checks how a window is chosen from a list, brought to the front and given a size that suits the
 * screen. Choosing works on plain window records, so its cases need no desktop; findWindow is then
 * checked to apply the same choice to the desktop's own list. Focusing and sizing run against the
 * fake desktop, whose fields set the starting state and whose log shows the order of the calls.
 */
#include "platform/window_lookup.hpp"

#include <gtest/gtest.h>

#include "unit/platform/fake_desktop.hpp"

namespace quorvane {
namespace {

using testing::FakeDesktop;
using testing::handle;

const std::string phoneLink = "PhoneExperienceHost.exe";
const std::string phoneLinkTitle = "スマートフォン連携";

// Phone Link's call window sits in front of its main window, with a smaller client area.
std::vector<winInfo> desktopWithPhoneLink() {
    // The areas are 72,000, 900,000, 880,000 and 480,000. The largest window belongs to another
    // process than Phone Link, and windows 3 and 4 both contain the main title, so a wrong filter
    // changes the result.
    return {
        {handle(1), "通話 - 090-1234-5678", phoneLink, 360 * 200},
        {handle(2), "メモ帳", "notepad.exe", 1000 * 900},
        {handle(3), phoneLinkTitle, phoneLink, 1100 * 800},
        {handle(4), "スマートフォン連携 ヘルプ", "msedge.exe", 800 * 600},
    };
}

// One call of chooseWindow with its expected result. An empty string switches the matching
// criterion off.
struct ChoiceCase {
    const char* what;
    std::vector<winInfo> windows;
    std::string proc, titlePart, exactTitle;
    WindowHandle expected;
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// ChoiceCase. Failures then show the description in place of raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.what;
}

class ChooseWindow : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseWindow, PicksTheExpectedWindow) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(chooseWindow(c.windows, c.proc, c.titlePart, c.exactTitle), c.expected) << c.what;
}

// Taken together the cases give this order: a process name, if given, filters first and the title
// part is then ignored; without one the title part filters. Among what is left an exact title
// wins, the last match if there are several. Otherwise the largest area wins, and the earlier
// window on a tie.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseWindow,
    ::testing::Values(ChoiceCase{"defaults give Phone Link's main window, not its call window",
                                 desktopWithPhoneLink(), phoneLink, phoneLinkTitle, "", handle(3)},
                      ChoiceCase{"process name in another letter case", desktopWithPhoneLink(),
                                 "phoneexperiencehost.EXE", phoneLinkTitle, "", handle(3)},
                      ChoiceCase{"with a process name the title part does not filter",
                                 desktopWithPhoneLink(), phoneLink, "no such title", "", handle(3)},
                      ChoiceCase{"without a process name the title part filters, any process",
                                 desktopWithPhoneLink(), "", phoneLinkTitle, "", handle(3)},
                      ChoiceCase{"title part matched without regard to case",
                                 {{handle(1), "Phone Link", "a.exe", 10},
                                  {handle(2), "Other", "b.exe", 50}},
                                 "",
                                 "PHONE link",
                                 "",
                                 handle(1)},
                      ChoiceCase{"both empty: the largest window of any process",
                                 desktopWithPhoneLink(), "", "", "", handle(2)},
                      ChoiceCase{"an exact title beats a larger window", desktopWithPhoneLink(),
                                 phoneLink, phoneLinkTitle, "通話 - 090-1234-5678", handle(1)},
                      ChoiceCase{"an exact title of another process does not count",
                                 desktopWithPhoneLink(), phoneLink, "", "メモ帳", handle(3)},
                      ChoiceCase{"the later of two exact matches",
                                 {{handle(1), "A", "p.exe", 50}, {handle(2), "A", "p.exe", 10}},
                                 "",
                                 "",
                                 "A",
                                 handle(2)},
                      ChoiceCase{"equal areas: the earlier window stays",
                                 {{handle(1), "A", "p.exe", 50}, {handle(2), "B", "p.exe", 50}},
                                 "p.exe",
                                 "",
                                 "",
                                 handle(1)},
                      ChoiceCase{"a window whose process is unknown never matches a process name",
                                 {{handle(1), phoneLinkTitle, "", 5000}},
                                 phoneLink,
                                 "",
                                 "",
                                 noWindow},
                      ChoiceCase{"process not running", desktopWithPhoneLink(), "YourPhone.exe", "",
                                 "", noWindow},
                      ChoiceCase{"no window contains the title part", desktopWithPhoneLink(), "",
                                 "電話", "", noWindow},
                      ChoiceCase{"no windows at all", {}, "", "", "", noWindow}));

TEST(FindWindow, ChoosesAmongTheListedWindows) {
    FakeDesktop desktop;
    desktop.windows = desktopWithPhoneLink();
    // Handle 3 wins by area: 880,000 against 72,000 for the call window of the same process.
    EXPECT_EQ(findWindow(desktop, phoneLink, phoneLinkTitle, ""), handle(3));
}

TEST(FocusWindow, BorrowsTheForegroundThreadsInputToComeForward) {
    FakeDesktop desktop;
    // Another window is in front, which makes focusWindow take the long way through that window's
    // input thread.
    desktop.foreground = handle(7);
    desktop.minimized = {handle(3)};
    focusWindow(desktop, handle(3));
    // Windows limits which threads may change the foreground window, so the input is attached to
    // the front window's thread before the change. The detach has to follow, or the two threads
    // would go on sharing input state. The pause comes last, after the window has been brought
    // forward.
    EXPECT_EQ(desktop.log,
              (std::vector<std::string>{"restore h3", "attach to h7", "send mouse move", "top h3",
                                        "foreground h3", "detach from h7", "pause 120"}));
}

TEST(FocusWindow, WindowAlreadyInFrontIsOnlyRestored) {
    FakeDesktop desktop;
    desktop.foreground = handle(3);
    desktop.minimized = {handle(3)};
    focusWindow(desktop, handle(3));
    // No attaching, no mouse input and no pause: the window in front needs none of them.
    EXPECT_EQ(desktop.log, std::vector<std::string>{"restore h3"});

    desktop.log.clear();
    // The window is no longer minimized after the first call, so repeating it leaves no trace in
    // the log.
    focusWindow(desktop, handle(3));
    EXPECT_TRUE(desktop.log.empty());
}

TEST(FocusWindow, NoWindowDoesNothing) {
    FakeDesktop desktop;
    desktop.foreground = handle(7);
    // The check for noWindow has to come before any attaching, even though another window is in
    // front here.
    focusWindow(desktop, noWindow);
    EXPECT_TRUE(desktop.log.empty());
}

// A wanted size given for 96 dpi, the screen it has to fit, and the size expected after scaling
// and capping.
struct ScaleCase {
    int dpi;
    WindowSize screen;
    WindowSize size;
    WindowSize expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.size.Width << "x" << c.size.Height << " at " << c.dpi << " dpi on " << c.screen.Width
        << "x" << c.screen.Height;
}

class ScaleWindowSize : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleWindowSize, ScalesAndCaps) {
    const ScaleCase& c = GetParam();
    FakeDesktop desktop;
    desktop.dpi = c.dpi;
    desktop.screen = c.screen;
    EXPECT_EQ(scaledWindowSize(desktop, c.size.Width, c.size.Height), c.expected);
}

// The expected sizes fit caps of 90 % of the screen's width and 85 % of its height, cut to whole
// pixels. At 144 dpi 980 x 760 grows to 1470 x 1140; on 1920 x 1080 the height is capped at 918
// and the width stays below 1728. On 1366 x 768 both are capped, at 1229 and 652. Each side is
// capped by itself, so the proportions may change.
INSTANTIATE_TEST_SUITE_P(Screens, ScaleWindowSize,
                         ::testing::Values(ScaleCase{96, {1920, 1080}, {980, 760}, {980, 760}},
                                           ScaleCase{96, {1920, 1080}, {860, 640}, {860, 640}},
                                           ScaleCase{144, {1920, 1080}, {980, 760}, {1470, 918}},
                                           ScaleCase{144, {1920, 1080}, {860, 640}, {1290, 918}},
                                           ScaleCase{96, {1366, 768}, {980, 760}, {980, 652}},
                                           ScaleCase{96, {1366, 768}, {860, 640}, {860, 640}},
                                           ScaleCase{144, {1366, 768}, {980, 760}, {1229, 652}},
                                           ScaleCase{144, {1366, 768}, {860, 640}, {1229, 652}},
                                           // Scaling truncates: 101 × 120 / 96 = 126.25.
                                           ScaleCase{120, {3840, 2160}, {101, 101}, {126, 126}},
                                           // A system that cannot tell its DPI counts as 96; an
                                           // unknown screen does not cap.
                                           ScaleCase{0, {1366, 768}, {980, 760}, {980, 652}},
                                           ScaleCase{144, {0, 0}, {980, 760}, {1470, 1140}}));

}  // namespace
}  // namespace quorvane
