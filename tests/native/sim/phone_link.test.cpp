// The simulated Phone Link's states, keypad, calls and windows, on virtual time.

#include <gtest/gtest.h>

#include "native/sim/sim_fixture.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;
using namespace layout;
using testing::SimPhoneLinkTest;
using Kind = LineStep::Kind;

// Exercises the simulated Phone Link directly, without the helper: starting and linking, the
// keypad, calls with their windows and status texts, and the screen as pixels and windows. Each
// test first calls build with a scenario whose steps decide how successive calls go, then acts by
// posted keys, clicks, patterns or links. Effects that take time appear only when the test moves
// the virtual clock. The results are read from the elements, the call, the speaker and the list of
// events.
class SimPhoneLinkStates : public SimPhoneLinkTest {};

TEST_F(SimPhoneLinkStates, StartsLoadsThenShowsTheCallsPageOrTheLinkPage) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "no phone");
        build("busy", {.running = false, .linked = linked, .startDelay = 2s});
        EXPECT_EQ(phoneLink->state(), PhoneLinkState::notRunning);
        // The Notepad window belongs to the simulated desktop and is there whether Phone Link runs
        // or not.
        EXPECT_EQ(handles(), std::vector<WindowHandle>{kNotepadWindow});

        phoneLink->launch();
        EXPECT_EQ(phoneLink->state(), PhoneLinkState::starting);
        // Handles are listed from front to back, so the new window has to come before Notepad. It
        // opens at once, while its content waits for the start delay.
        EXPECT_EQ(handles(), (std::vector<WindowHandle>{kMainWindow, kNotepadWindow}));
        EXPECT_EQ(phoneLink->foreground(), kMainWindow);
        EXPECT_FALSE(element(kMainWindow, "CallingNodeAutomationId").has_value());

        clock->advance(2s);
        EXPECT_EQ(phoneLink->state(), linked ? PhoneLinkState::ready : PhoneLinkState::noPhone);
        EXPECT_EQ(element(kMainWindow, "CallingNodeAutomationId").has_value(), linked);
        EXPECT_EQ(element(kMainWindow, "ButtonCall").has_value(), linked);
        EXPECT_EQ(element(kMainWindow, "LinkPhoneButton").has_value(), !linked);
    }
    // Linking through the page's own button.
    click(screenCentre(kMainWindow, "LinkPhoneButton"));
    EXPECT_EQ(phoneLink->state(), PhoneLinkState::ready);
    EXPECT_TRUE(element(kMainWindow, "AccumulatorTextBlock").has_value());
}

TEST_F(SimPhoneLinkStates, ItsShellAddressStartsItAndClosingItEndsTheCall) {
    // With a start delay of zero the program is ready as soon as it is opened, and the clock need
    // not be moved.
    build("ring", {.running = false, .startDelay = 0s});
    // An address for another app is turned down, and the return value says so.
    EXPECT_FALSE(phoneLink->open("shell:AppsFolder\\Other.App!App"));
    EXPECT_TRUE(phoneLink->open("shell:AppsFolder\\Microsoft.YourPhone_8wekyb3d8bbwe!App"));
    EXPECT_EQ(phoneLink->state(), PhoneLinkState::ready);

    postNumber("0312345678");
    ASSERT_TRUE(phoneLink->call().has_value());
    // The scenario rings, so there is sound to stop. Quitting has to silence it as well as remove
    // the call.
    EXPECT_TRUE(speaker->playing());
    phoneLink->quit();
    EXPECT_EQ(phoneLink->state(), PhoneLinkState::notRunning);
    EXPECT_FALSE(phoneLink->call().has_value());
    EXPECT_FALSE(speaker->playing());
    EXPECT_EQ(handles(), std::vector<WindowHandle>{kNotepadWindow});
}

class SimPhoneLinkKeypad : public SimPhoneLinkTest {};

TEST_F(SimPhoneLinkKeypad, PostedKeysTypeClearAndCallOnlyOnTheCallsPage) {
    build("busy");
    postNumber("03-1234*5678#+9x", false);
    // The hyphen and the x are not keypad characters and are dropped; the digits, *, # and + stay
    // in their order.
    EXPECT_EQ(display(), "031234*5678#+9");
    // Posting a number clears the display first, so an empty one leaves it empty. The second
    // argument, false, holds back the Enter that would call.
    postNumber("", false);
    EXPECT_EQ(display(), "");

    // Another page takes the keys elsewhere: nothing is typed or called.
    EXPECT_TRUE(phoneLink->select(kMainWindow, "MessagingNodeAutomationId"));
    postNumber("0312345678");
    EXPECT_FALSE(phoneLink->call().has_value());
    EXPECT_EQ(phoneLink->callsPlaced(), 0);

    // The Calls page takes its time to show: keys posted before it is there are lost.
    EXPECT_TRUE(phoneLink->select(kMainWindow, "CallingNodeAutomationId"));
    postNumber("0312345678", false);
    EXPECT_FALSE(element(kMainWindow, "AccumulatorTextBlock").has_value());
    // The page is there from now on. The lost digits do not turn up late, and the next failure can
    // be due only to the ignored keys.
    clock->advance(PhoneLinkOptions{}.callsPageDelay);
    EXPECT_EQ(display(), "");
    phoneLink->setPostedKeysIgnored(true);
    postNumber("0312345678");
    EXPECT_EQ(display(), "");
    EXPECT_FALSE(phoneLink->call().has_value());

    phoneLink->setPostedKeysIgnored(false);
    // The same number on the same page now goes through, which shows that the setting alone had
    // stopped it.
    postNumber("0312345678");
    const auto call = phoneLink->call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->number, "0312345678");
    EXPECT_EQ(call->index, 1);
    EXPECT_EQ(display(), "");  // the keypad starts empty for the next call
    EXPECT_EQ(phoneLink->events().back(), "call 1 to 0312345678: busy (dialled by posted Enter)");
}

TEST_F(SimPhoneLinkKeypad, AClickedNumberFieldTakesTypedKeysAndCtrlAReplacesItsText) {
    build("busy");
    // Puts Notepad in front, so the 5 goes there. It must be missing from the display later, which
    // starts at 0120.
    phoneLink->activate(kNotepadWindow);
    phoneLink->keyEvent('5', false);  // typed into another program: not Phone Link's
    // The click does two things the typing needs: it brings the main window to the front and puts
    // the keyboard into the number field.
    click(screenCentre(kMainWindow, "AccumulatorTextBlock"));
    EXPECT_EQ(phoneLink->foreground(), kMainWindow);
    for (const char c : std::string("0120")) {
        // The virtual key codes of the digits equal their ASCII codes, so the character can be
        // passed as the key.
        phoneLink->keyEvent(static_cast<std::uint16_t>(c), false);
        phoneLink->keyEvent(static_cast<std::uint16_t>(c), true);
    }
    // Arrives as a character, not as a key, and joins the digits typed by key events in the same
    // field.
    phoneLink->charEvent(u'#', false);
    EXPECT_EQ(display(), "0120#");
    // 0x08 is Backspace. With nothing selected it removes just the last character, the #.
    phoneLink->keyEvent(0x08, false);
    EXPECT_EQ(display(), "0120");

    // 0x11 is Ctrl. It has to be held down while A is pressed for the two to mean "select
    // everything".
    phoneLink->keyEvent(0x11, false);  // Ctrl+A selects everything...
    phoneLink->keyEvent('A', false);
    phoneLink->keyEvent('A', true);
    phoneLink->keyEvent(0x11, true);
    phoneLink->keyEvent(0x08, false);  // ...which Backspace then removes
    EXPECT_EQ(display(), "");
    // No key is released here, yet the four digits appear: a key types when it goes down.
    for (const char c : std::string("0312")) {
        phoneLink->keyEvent(static_cast<std::uint16_t>(c), false);
    }
    // A click on a keypad key adds to what was typed, so both ways of entry share one display.
    click(screenCentre(kMainWindow, "DialPadKey9"));
    EXPECT_EQ(display(), "03129");
    click(screenCentre(kMainWindow, "ButtonCall"));
    ASSERT_TRUE(phoneLink->call().has_value());
    EXPECT_EQ(phoneLink->call()->number, "03129");
    EXPECT_EQ(phoneLink->events().back(), "call 1 to 03129: busy (dialled by ButtonCall (click))");
}

TEST_F(SimPhoneLinkKeypad, AClickCountsOnlyWhenTheButtonComesUpWhereItWentDown) {
    build("busy");
    phoneLink->mouseButton(screenCentre(kMainWindow, "DialPadKey1"), true);
    // Released over another key than it was pressed on, so neither the 1 nor the 2 may be typed.
    phoneLink->mouseButton(screenCentre(kMainWindow, "DialPadKey2"), false);
    EXPECT_EQ(display(), "");
}

class SimPhoneLinkCalls : public SimPhoneLinkTest {};

TEST_F(SimPhoneLinkCalls, EachCallTakesTheNextStepInAWindowOfItsOwn) {
    build("busy,tone,ring:2+answer");
    std::vector<WindowHandle> windows;
    // Four calls for three steps: once the list is used up, its last step serves again, so the
    // fourth call is answered like the third.
    for (const Kind expected : {Kind::busy, Kind::tone, Kind::answer, Kind::answer}) {
        postNumber("0312345678");
        const auto call = phoneLink->call();
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(call->step.kind, expected);
        EXPECT_EQ(handles().front(), call->window);
        EXPECT_EQ(phoneLink->foreground(), call->window);
        windows.push_back(call->window);
        // The call has to be ended before the next pass, as a new one is refused while it is up.
        EXPECT_TRUE(phoneLink->invoke(call->window, "EndCallButton"));
        EXPECT_FALSE(phoneLink->call().has_value());
    }
    EXPECT_EQ(phoneLink->callsPlaced(), 4);
    // Sorting puts equal handles side by side, which std::unique needs to find them. Its returning
    // the end means that no handle was used twice.
    std::sort(windows.begin(), windows.end());
    EXPECT_EQ(std::unique(windows.begin(), windows.end()), windows.end());
    // The second entry: placing the first call wrote the one before it.
    EXPECT_EQ(phoneLink->events()[1], "call 1 ended by EndCallButton (invoke)");
}

TEST_F(SimPhoneLinkCalls, ANewCallWaitsUntilTheCallInProgressHasEnded) {
    build("ring");
    postNumber("0312345678");
    // The refusal is written to the events with its reason, while the count of calls placed and
    // the call in progress stay as they are.
    postNumber("0120000000");
    EXPECT_EQ(phoneLink->callsPlaced(), 1);
    EXPECT_EQ(phoneLink->events().back(), "no call by posted Enter: a call is in progress");
    postNumber("", true);  // nothing to call with the keypad empty either
    EXPECT_EQ(phoneLink->callsPlaced(), 1);
}

TEST_F(SimPhoneLinkCalls, TheStatusTextFollowsTheLineAndTheFarEndCanHangUp) {
    build("ring:2+answer,ring:1+close,busy,announcement");
    postNumber("0312345678");
    EXPECT_EQ(phoneLink->call()->status, "呼び出し中…");
    // One millisecond short of the change. Two rings last 6 s, so the text must hold at 5999 ms
    // and turn at 6000 ms.
    clock->advance(5999ms);
    EXPECT_EQ(phoneLink->call()->status, "呼び出し中…");
    clock->advance(1ms);
    EXPECT_EQ(phoneLink->call()->status, "通話中");
    clock->advance(60s);  // a person stays on the line
    ASSERT_TRUE(phoneLink->call().has_value());
    EXPECT_TRUE(phoneLink->invoke(callWindow(), "EndCallButton"));

    postNumber("0312345678");
    const WindowHandle closing = callWindow();
    // One ring lasts 3 s. At 2999 ms the window is still there, and at 3000 ms the far end closes
    // the call, without any press, and the window and the sound go with it.
    clock->advance(2999ms);
    EXPECT_TRUE(phoneLink->window(closing).has_value());
    clock->advance(1ms);
    EXPECT_FALSE(phoneLink->window(closing).has_value());
    EXPECT_FALSE(phoneLink->call().has_value());
    EXPECT_FALSE(speaker->playing());
    EXPECT_EQ(phoneLink->events().back(), "call 2 ended by the far end");

    postNumber("0312345678");
    // A busy line is never picked up, so the text stays at dialling. The announcement below counts
    // as a connected call from its first moment.
    EXPECT_EQ(phoneLink->call()->status, "発信中…");
    EXPECT_TRUE(phoneLink->invoke(callWindow(), "EndCallButton"));
    postNumber("0312345678");
    EXPECT_EQ(phoneLink->call()->status, "通話中");
}

TEST_F(SimPhoneLinkCalls, TheHangUpButtonShowsItsColourOnlyWhileTheCallWindowIsThere) {
    build("busy");
    // In screen coordinates, and worked out before there is a call, so the same spot can be
    // watched with and without the window.
    const point end = centre(offset(kEndCallButton, {kCallRect.Left, kCallRect.Top}));
    EXPECT_EQ(phoneLink->pixel(end), kDesktopColor);
    postNumber("0312345678");
    EXPECT_EQ(phoneLink->pixel(end), kEndCallColor);
    // Two pixels in from the corner lies inside the window but on no button, so it shows the
    // window's own colour.
    EXPECT_EQ(phoneLink->pixel({kCallRect.Left + 2, kCallRect.Top + 2}), kCallColor);
    EXPECT_EQ(phoneLink->pixel(centre(offset(kCallButton, {kMainRect.Left, kMainRect.Top}))),
              kCallButtonColor);
    // A point outside the screen has no pixel and gives the invalid colour instead of the
    // desktop's.
    EXPECT_EQ(phoneLink->pixel({-1, 5}), colorInvalid);

    phoneLink->minimize(callWindow());
    // A minimised window covers nothing. No other window lies behind this spot, so the desktop
    // shows and windowAt finds none.
    EXPECT_EQ(phoneLink->pixel(end), kDesktopColor);
    EXPECT_EQ(phoneLink->windowAt(end), noWindow);
    phoneLink->restore(callWindow());
    EXPECT_EQ(phoneLink->pixel(end), kEndCallColor);

    click(end);
    EXPECT_FALSE(phoneLink->call().has_value());
    EXPECT_EQ(phoneLink->pixel(end), kDesktopColor);
    EXPECT_EQ(phoneLink->events().back(), "call 1 ended by EndCallButton (click)");
}

TEST_F(SimPhoneLinkCalls, ATelLinkCallsAtOnceAndOnlyWhenNoCallIsUp) {
    build("busy");
    // Begins with the wrong page and a minimised window. The link must call all the same and bring
    // the main window back.
    EXPECT_TRUE(phoneLink->select(kMainWindow, "PhotosNodeAutomationId"));
    phoneLink->minimize(kMainWindow);
    // The scheme is accepted in capitals, and %2B is decoded to the plus sign of the number.
    EXPECT_TRUE(phoneLink->open("TEL:%2B81312345678"));
    const auto call = phoneLink->call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->number, "+81312345678");
    EXPECT_FALSE(phoneLink->isMinimized(kMainWindow));
    // Returns true because the address is one Phone Link handles, although no second call is
    // placed while the first is up.
    EXPECT_TRUE(phoneLink->open("tel:0120000000"));
    EXPECT_EQ(phoneLink->callsPlaced(), 1);
    EXPECT_FALSE(phoneLink->open("https://example.invalid/"));
}

TEST_F(SimPhoneLinkCalls, MinimisingHandsTheKeyboardToTheNextWindow) {
    build("busy");
    postNumber("0312345678");
    const WindowHandle call = callWindow();
    phoneLink->minimize(call);
    EXPECT_TRUE(phoneLink->isMinimized(call));
    // The foreground goes to the next window that is not minimised: from the call to the main
    // window, and then to Notepad.
    EXPECT_EQ(phoneLink->foreground(), kMainWindow);
    phoneLink->minimize(kMainWindow);
    EXPECT_EQ(phoneLink->foreground(), kNotepadWindow);
    phoneLink->restore(kMainWindow);
    phoneLink->activate(kMainWindow);
    // The window is in front again in both senses: first in the order of windows and owner of the
    // keyboard.
    EXPECT_EQ(handles().front(), kMainWindow);
    EXPECT_EQ(phoneLink->foreground(), kMainWindow);
}

}  // namespace
}  // namespace quorvane::sim
