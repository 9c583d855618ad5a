// The desktop port on the simulated Phone Link, driven by the program's own window lookup,
// focus, click, typing and key-combination code.

#include <gtest/gtest.h>

#include "native/sim/sim_fixture.hpp"
#include "platform/paths.hpp"
#include "platform/synthetic_input.hpp"
#include "platform/window_lookup.hpp"
#include "sim/sim_desktop.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;
using namespace layout;

// A test has to call start before it touches desktop, which stays null until then. Clock, speaker
// and phone link come from the base fixture, so a test can act through the desktop and read the
// effect on the model directly.
class SimDesktopTest : public testing::SimPhoneLinkTest {
  protected:
    // The model is built first because SimDesktop is handed the phoneLink pointer that build
    // creates. Both share the fixture's clock, so a pause in the desktop also moves the model's
    // time.
    void start(std::string_view scenario, PhoneLinkOptions options = {}) {
        build(scenario, std::move(options));
        desktop = std::make_unique<SimDesktop>(phoneLink, clock);
    }

    // The layout rects count from their window's corner, so the corner is added to get the screen
    // point that clickAt and pixelAt take. This holds only while the window stands at its layout
    // position.
    point mainPoint(rect r) const { return centre(offset(r, {kMainRect.Left, kMainRect.Top})); }
    point callPoint(rect r) const { return centre(offset(r, {kCallRect.Left, kCallRect.Top})); }

    void clickOn(point p) { clickAt(*desktop, p.X, p.Y, true); }

    WindowHandle phoneLinkWindow() {
        // The call window belongs to the same process, so the lookup can have two candidates and
        // has to choose between them.
        return findWindow(*desktop, "PhoneExperienceHost.exe", "スマートフォン連携", "");
    }

    std::unique_ptr<SimDesktop> desktop;
};

TEST_F(SimDesktopTest, WindowsAreListedWithTheirProcessAndPhoneLinksLargestIsFound) {
    start("busy");
    const auto windows = desktop->listWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].H, kMainWindow);
    EXPECT_EQ(windows[0].Title, kMainTitle);
    EXPECT_EQ(windows[0].Process, "PhoneExperienceHost.exe");
    EXPECT_EQ(windows[0].Area, 900 * 720);
    EXPECT_EQ(windows[1].Process, "notepad.exe");
    EXPECT_EQ(desktop->windowText(kNotepadWindow), kNotepadTitle);
    // An unknown handle gives an empty name, not an error.
    EXPECT_EQ(desktop->windowProcessName(WindowHandle{0x999}), "");

    postNumber("0312345678");
    // The posted Enter has placed a call, and its new window is listed ahead of the main one.
    EXPECT_EQ(desktop->listWindows().front().H, callWindow());
    EXPECT_EQ(phoneLinkWindow(), kMainWindow);  // the bigger one, not the call window in front
    phoneLink->minimize(kMainWindow);           // a minimised window has no client area
    EXPECT_EQ(phoneLinkWindow(), callWindow());
    // With an empty process name the title part alone decides, and part of the title is enough.
    EXPECT_EQ(findWindow(*desktop, "", "メモ", ""), kNotepadWindow);
}

TEST_F(SimDesktopTest, FocusRestoresAndRaisesAndCoordinatesFollowTheWindow) {
    start("busy");
    // Minimising hands the foreground to Notepad, so focusWindow below has to both restore the
    // window and raise it.
    phoneLink->minimize(kMainWindow);
    EXPECT_EQ(desktop->foregroundWindow(), kNotepadWindow);
    focusWindow(*desktop, kMainWindow);
    EXPECT_FALSE(desktop->isMinimized(kMainWindow));
    EXPECT_EQ(desktop->foregroundWindow(), kMainWindow);

    const point client{40, 30};
    const auto screen = desktop->clientToScreen(kMainWindow, client);
    ASSERT_TRUE(screen.has_value());
    // The client area starts at the window's own corner, so client (40, 30) is simply that corner
    // plus 40 and 30.
    EXPECT_EQ(*screen, (point{kMainRect.Left + 40, kMainRect.Top + 30}));
    EXPECT_EQ(desktop->screenToClient(kMainWindow, *screen), client);
    EXPECT_EQ(desktop->clientToScreen(WindowHandle{0x999}, client), std::nullopt);
    EXPECT_EQ(desktop->rootWindowAt(screen->X, screen->Y), kMainWindow);
    // This point lies outside both windows.
    EXPECT_EQ(desktop->rootWindowAt(1900, 1070), noWindow);
}

TEST_F(SimDesktopTest, ClicksAndKeysDialByCoordinatesAndThePixelTellsTheCallIsUp) {
    start("ring");
    const point endCall = callPoint(kEndCallButton);
    // Sampled before there is a call window, so the same screen point can show the button's colour
    // appear and later vanish.
    const Color before = desktop->pixelAt(endCall.X, endCall.Y);
    EXPECT_FALSE(colorNear(before, kEndCallColor, 36));

    focusWindow(*desktop, phoneLinkWindow());
    // The click on the number display comes before typing, while Phone Link already has the focus.
    clickOn(mainPoint(kAccumulator));
    typeText(*desktop, "99");
    EXPECT_EQ(display(), "99");
    // Ctrl+A selects both digits, so a single Backspace empties the display.
    EXPECT_TRUE(pressCombo(*desktop, "Ctrl+A"));
    EXPECT_TRUE(pressCombo(*desktop, "Backspace"));
    EXPECT_EQ(display(), "");
    typeText(*desktop, "+81-3-1234");  // "+" needs Shift here, so it goes as a character
    // The hyphens are dropped on the way in: ten characters are typed and eight remain.
    EXPECT_EQ(display(), "+8131234");
    const auto cursor = desktop->cursorPos();
    clickOn(mainPoint(kCallButton));
    EXPECT_EQ(desktop->cursorPos(), cursor);  // put back after the click

    const auto call = phoneLink->call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->number, "+8131234");
    EXPECT_TRUE(colorNear(desktop->pixelAt(endCall.X, endCall.Y), kEndCallColor, 36));

    clickOn(endCall);
    EXPECT_FALSE(phoneLink->call().has_value());
    // An exact match, not a near one: once the call window is gone, the point shows just what it
    // showed before.
    EXPECT_EQ(desktop->pixelAt(endCall.X, endCall.Y), before);
    EXPECT_EQ(phoneLink->events().back(), "call 1 ended by EndCallButton (click)");
}

TEST_F(SimDesktopTest, EnterInPhoneLinkCallsTheTypedNumber) {
    start("busy");
    focusWindow(*desktop, phoneLinkWindow());
    typeText(*desktop, "0120");
    // No click on the display or the call button is needed here: focus, digits and Enter are
    // enough to dial.
    EXPECT_TRUE(pressCombo(*desktop, "Enter"));
    ASSERT_TRUE(phoneLink->call().has_value());
    EXPECT_EQ(phoneLink->call()->number, "0120");
}

TEST_F(SimDesktopTest, TheShellOpensTelLinksPhoneLinkAndFoldersOnly) {
    // Phone Link is not running at first. With a start delay of zero it is ready as soon as the
    // shell opens it, without the clock being moved.
    start("busy", {.running = false, .startDelay = 0s});
    EXPECT_TRUE(desktop->shellOpen("shell:AppsFolder\\Microsoft.YourPhone_8wekyb3d8bbwe!App"));
    EXPECT_EQ(phoneLink->state(), PhoneLinkState::ready);
    EXPECT_TRUE(desktop->shellOpen("tel:0312345678"));
    EXPECT_EQ(phoneLink->callsPlaced(), 1);

    quorvane::testing::TempFolder folder;
    EXPECT_TRUE(desktop->shellOpen(pathToUtf8(folder.path())));
    const auto refused = desktop->shellOpen("mailto:someone@example.invalid");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "指定されたファイルが見つかりません。");
    // The refused mailto link is counted as well: app, tel link, folder and mailto make four.
    EXPECT_EQ(desktop->opened().size(), 4u);
}

TEST_F(SimDesktopTest, PausesTakeTheirTimeOnTheClock) {
    start("busy");
    const auto before = clock->now();
    clickOn({10, 10});  // 40 + 30 + 40 ms around the button
    // The equality can be exact because the pauses run on the manual clock, which real delays do
    // not touch.
    EXPECT_EQ(clock->now() - before, 110ms);
}

}  // namespace
}  // namespace quorvane::sim
