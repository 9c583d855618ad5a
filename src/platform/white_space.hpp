#pragma once

#include <string_view>

namespace quorvane {

// The white space of Unicode that stands in the basic plane, as a trim of user input knows it:
// a Japanese input method types U+3000 for a space, and a hang-up key "Esc　" must still be Esc.
[[nodiscard]] bool isWhiteSpace(char32_t c);

// `utf8` without the white space at either end; malformed bytes are kept.
[[nodiscard]] std::string_view trimWhiteSpace(std::string_view utf8);

}  // namespace quorvane
