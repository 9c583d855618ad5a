/*
 * Checks clicking, typing and colour comparison without touching a real desktop. The fake desktop
 * writes each cursor move, input batch and pause to one log, so comparing the log checks order and
 * timing together. Its cursor and layout fields are set before the call and decide which branch is
 * taken.
 */
#include "platform/synthetic_input.hpp"

#include <gtest/gtest.h>

#include "unit/platform/fake_desktop.hpp"

namespace quorvane {
namespace {

using testing::FakeDesktop;
using Log = std::vector<std::string>;

TEST(ClickAt, MovesClicksWithPausesAndPutsTheCursorBack) {
    FakeDesktop desktop;
    desktop.cursor = point{5, 6};
    // The cursor's old place, 5,6, has to be read before the move, since it is the last entry of
    // the log. The negative y must pass through unchanged.
    clickAt(desktop, 300, -20, true);
    EXPECT_EQ(desktop.log, (Log{"cursor 300,-20", "pause 40", "send mouse left down", "pause 30",
                                "send mouse left up", "pause 40", "cursor 5,6"}));
}

TEST(ClickAt, LeavesTheCursorWhenNotAskedToRestoreIt) {
    FakeDesktop desktop;
    desktop.cursor = point{5, 6};
    clickAt(desktop, 300, 400, false);
    EXPECT_EQ(desktop.log, (Log{"cursor 300,400", "pause 40", "send mouse left down", "pause 30",
                                "send mouse left up", "pause 40"}));
}

TEST(ClickAt, DoesNotMoveTheCursorToANowhereItCouldNotRead) {
    FakeDesktop desktop;
    desktop.cursor = std::nullopt;
    // Restoring is asked for, but with no known old position the log ends at the pause after the
    // button goes up.
    clickAt(desktop, 300, 400, true);
    EXPECT_EQ(desktop.log.back(), "pause 40");
}

TEST(TypeText, DigitsGoAsTheirKeys25msApart) {
    FakeDesktop desktop;
    desktop.layout = testing::usLayout();
    typeText(desktop, "090");
    EXPECT_EQ(desktop.log,
              (Log{"send vk 30 down, vk 30 up", "pause 25", "send vk 39 down, vk 39 up", "pause 25",
                   "send vk 30 down, vk 30 up", "pause 25"}));
}

TEST(TypeText, ShiftedAndUnmappedCharactersGoAsUnicode) {
    FakeDesktop desktop;
    desktop.layout = testing::usLayout();
    // On the US layout "+" and "#" need Shift, so they go as characters, while "8" and "-" are
    // plain keys. The katakana letter has no key there at all.
    typeText(desktop, "+8-#ア");
    EXPECT_EQ(desktop.log,
              (Log{"send char 002B down, char 002B up", "pause 25", "send vk 38 down, vk 38 up",
                   "pause 25", "send vk BD down, vk BD up", "pause 25",
                   "send char 0023 down, char 0023 up", "pause 25",
                   "send char 30A2 down, char 30A2 up", "pause 25"}));
}

TEST(TypeText, CharacterOutsideTheBasicPlaneGoesAsItsTwoSurrogates) {
    FakeDesktop desktop;
    // 0x1F4DE less 0x10000 is 0xF4DE: its upper ten bits, 0x3D, give D83D and its lower ten, 0xDE,
    // give DCDE. Each half is sent and paused after like a character of its own.
    typeText(desktop, "\U0001F4DE");  // telephone receiver
    EXPECT_EQ(desktop.log, (Log{"send char D83D down, char D83D up", "pause 25",
                                "send char DCDE down, char DCDE up", "pause 25"}));
}

TEST(TypeText, StopsAtTheFirstNul) {
    FakeDesktop desktop;
    desktop.layout = testing::usLayout();
    // The explicit length 3 keeps the NUL and the "2" in the view. The literal is split because
    // "\02" would be read as one octal escape.
    typeText(desktop, std::string_view("1\0"
                                       "2",
                                       3));
    EXPECT_EQ(desktop.log, (Log{"send vk 31 down, vk 31 up", "pause 25"}));
}

TEST(ColorNear, EachChannelWithinTheTolerance) {
    const Color base = 0x00204060;
    const Color off34 = 0x00426282;  // every channel 34 higher
    EXPECT_TRUE(colorNear(base, off34, 34));
    EXPECT_FALSE(colorNear(base, off34, 33));
    EXPECT_TRUE(colorNear(off34, base, 34));
    // One channel out of range is enough to differ, whichever it is.
    EXPECT_FALSE(colorNear(base, 0x00204083, 34));
    // 0x63 - 0x40 is 35, one more than the tolerance of 34.
    EXPECT_FALSE(colorNear(base, 0x00206360, 34));
    EXPECT_FALSE(colorNear(base, 0x00434060, 34));
    // The top byte is no channel.
    EXPECT_TRUE(colorNear(0xFF204060, base, 0));
}

TEST(ColorNear, UnreadablePixelIsNearOnlyToNearWhite) {
    // The unreadable value compares like white: 0xFF - 0xDB is exactly 36, while 0xDA is 37 away
    // and fails.
    EXPECT_TRUE(colorNear(colorInvalid, 0x00DBDBDB, 36));
    EXPECT_FALSE(colorNear(colorInvalid, 0x00DBDBDA, 36));
    EXPECT_FALSE(colorNear(colorInvalid, 0x000000FF, 36));
}

}  // namespace
}  // namespace quorvane
