#pragma once

#include <cstdint>
#include <string_view>

#include "platform/desktop.hpp"

namespace quorvane {

// A left click at the screen position, as a hand would do it: the cursor moves there, the button
// goes down and up with short pauses, and the cursor goes back when `restoreCursor` is set.
void clickAt(Desktop& desktop, std::int32_t x, std::int32_t y, bool restoreCursor);

// Types the text into whatever has the focus, 25 ms per UTF-16 unit. Characters with an
// unshifted key on the current layout are sent as that key (as digits usually are); the rest,
// including those needing Shift, as Unicode characters, which no layout or modifier can alter.
void typeText(Desktop& desktop, std::string_view text);

// Presses a combination such as "Ctrl+A" (see parseCombo) as one batch, so no other input falls
// between its keys. False, and nothing is sent, when the text names no key.
bool pressCombo(Desktop& desktop, std::string_view combo);

// True when each of the three colour channels differs by at most `tolerance`.
[[nodiscard]] bool colorNear(Color a, Color b, int tolerance);

}  // namespace quorvane
