#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Conversions between the program's UTF-8 and the UTF-16 of system calls. Malformed input
// (a stray byte, a lone surrogate) becomes U+FFFD instead of being dropped or passed on.
[[nodiscard]] std::u16string toUtf16(std::string_view utf8);
[[nodiscard]] std::string toUtf8(std::u16string_view utf16);

}  // namespace quorvane
