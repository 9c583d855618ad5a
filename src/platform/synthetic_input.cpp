/*
 * Turns clicks, text and key combinations into input events and sends them through the Desktop
 * passed in, which also supplies the pauses, cursor position and keyboard layout. Nothing is kept
 * between calls, and the pauses run on the caller's thread, so a click takes at least 110 ms.
 */
#include "platform/synthetic_input.hpp"

#include <array>
#include <cstdlib>

#include "platform/key_combo.hpp"
#include "platform/utf16.hpp"

namespace quorvane {

using namespace std::chrono_literals;

void clickAt(Desktop& desktop, std::int32_t x, std::int32_t y, bool restoreCursor) {
    // May be empty when the position cannot be told; the cursor then stays at the click even if
    // restoring was asked for.
    const std::optional<point> before = desktop.cursorPos();
    desktop.setCursorPos(x, y);
    desktop.pause(40ms);
    const input down = mouseEvent(mouseEventLeftDown);
    desktop.sendKeys({&down, 1});
    desktop.pause(30ms);
    const input up = mouseEvent(mouseEventLeftUp);
    desktop.sendKeys({&up, 1});
    desktop.pause(40ms);
    if (restoreCursor && before) {
        desktop.setCursorPos(before->X, before->Y);
    }
}

void typeText(Desktop& desktop, std::string_view text) {
    for (const char16_t unit : toUtf16(text)) {
        // A NUL ends the text, and whatever follows it is not typed.
        if (unit == u'\0') {
            break;
        }
        const std::uint16_t scan = desktop.keyScan(unit);
        std::array<input, 2> pair;
        // The low byte is the key and the high byte its modifiers; 0xFFFF means no key. So 0x0031
        // goes out as key 0x31, while 0x0141 needs a modifier and is sent as a Unicode character.
        if (scan == 0xFFFF || (scan >> 8) != 0) {
            pair = {unicodeKey(unit, false), unicodeKey(unit, true)};
        } else {
            const auto vk = static_cast<std::uint16_t>(scan & 0xFF);
            pair = {virtualKey(vk, false), virtualKey(vk, true)};
        }
        desktop.sendKeys(pair);
        desktop.pause(25ms);
    }
}

bool pressCombo(Desktop& desktop, std::string_view combo) {
    const std::optional<KeyCombo> parsed = parseCombo(combo);
    if (!parsed) {
        return false;
    }
    desktop.sendKeys(comboInputs(*parsed));
    return true;
}

bool colorNear(Color a, Color b, int tolerance) {
    // Compares byte by byte and ignores bits above 24. With tolerance 2, 0x102030 and 0x102032
    // match, but 0x102033 does not.
    for (const int shift : {0, 8, 16}) {
        const int channelA = static_cast<int>((a >> shift) & 0xFF);
        const int channelB = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(channelA - channelB) > tolerance) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane
