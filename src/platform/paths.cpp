/*
 * Converts between UTF-8 text and paths by way of char8_t strings, which std::filesystem reads as
 * UTF-8 whatever the locale.
 */
#include "platform/paths.hpp"

namespace quorvane {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace quorvane
