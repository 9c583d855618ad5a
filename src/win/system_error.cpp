/*
 * Turns Windows error codes into Error values by asking the system for its message, trimming that,
 * and formatting the code itself when nothing remains.
 */
#include "win/system_error.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "win/wide_text.hpp"

namespace quorvane::win {

Error systemError(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied"; U+3002 is the Japanese full stop.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.' || text.back() == L'\u3002')) {
        text.pop_back();
    }
    if (text.empty()) {
        char fallback[40];
        std::snprintf(fallback, sizeof fallback, "エラー コード 0x%08lX",
                      static_cast<unsigned long>(code));
        return Error{fallback};
    }
    return Error{fromWide(text)};
}

// Call this straight after the failing call, since a later API call may overwrite the code.
Error lastSystemError() {
    return systemError(GetLastError());
}

}  // namespace quorvane::win
