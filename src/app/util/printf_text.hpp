#pragma once

#include <cstdio>
#include <string>

namespace quorvane {

// The program's message formats are printf formats ("%d 回", "%.1f 秒"); this fills one. Only
// numbers and C strings may be passed.
template <typename... Args>
[[nodiscard]] std::string printfText(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

}  // namespace quorvane
