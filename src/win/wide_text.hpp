#pragma once

#include <string>
#include <string_view>

#include "platform/utf16.hpp"

namespace quorvane::win {

// UTF-16 exists only at system calls; wchar_t is a UTF-16 unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring toWide(std::string_view utf8) {
    const std::u16string units = toUtf16(utf8);
    return {units.begin(), units.end()};
}

inline std::string fromWide(std::wstring_view wide) {
    return toUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace quorvane::win
