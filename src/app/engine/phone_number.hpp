#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The characters of `text` a telephone keypad can send: ASCII digits, "+", "*" and "#" as they
// stand, full-width digits turned into ASCII ones; everything else (and invalid UTF-8) dropped.
[[nodiscard]] std::string sanitizeNumber(std::string_view text);

// True when `text` is empty or holds only Unicode white space.
[[nodiscard]] bool isBlank(std::string_view text);

}  // namespace quorvane
