#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The characters of a number a telephone keypad can send: ASCII digits (full-width ones turned
// into ASCII), "+", "*" and "#"; everything else, invalid UTF-8 included, is dropped.
[[nodiscard]] std::string sanitizeNumber(std::string_view text);

}  // namespace quorvane
