#include "setup/delayed_removal.hpp"

#include <algorithm>

#include "platform/paths.hpp"

namespace quorvane::setup {

namespace {

bool quotable(const std::filesystem::path& path) {
    if (path.empty() || !path.is_absolute() || path == path.root_path()) {
        return false;
    }
    // Inside double quotes the command processor still expands %NAME% and ends the quote at the
    // next quote; a line break would end the command. Such a folder is left in place.
    return std::ranges::none_of(pathToUtf8(path), [](char c) {
        return c == '"' || c == '%' || (static_cast<unsigned char>(c) < 0x20);
    });
}

}  // namespace

std::optional<std::string> delayedRemovalCommand(std::span<const std::filesystem::path> folders) {
    std::string command = "ping 127.0.0.1 -n 3 > nul";
    bool any = false;
    for (const auto& folder : folders) {
        if (quotable(folder)) {
            command += " & rmdir /s /q \"" + pathToUtf8(folder) + "\"";
            any = true;
        }
    }
    return any ? std::optional(command) : std::nullopt;
}

}  // namespace quorvane::setup
