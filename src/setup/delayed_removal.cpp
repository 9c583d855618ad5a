#include "setup/delayed_removal.hpp"

#include <algorithm>

#include "platform/paths.hpp"

namespace quorvane::setup {

std::optional<std::string> delayedRemovalCommand(const std::filesystem::path& installFolder) {
    if (installFolder.empty() || !installFolder.is_absolute() ||
        installFolder == installFolder.root_path()) {
        return std::nullopt;
    }
    const std::string folder = pathToUtf8(installFolder);
    // Inside double quotes the command processor still expands %NAME% and ends the quote at the
    // next quote; a line break would end the command. Such a folder is left in place.
    const bool unsafe = std::ranges::any_of(folder, [](char c) {
        return c == '"' || c == '%' || (static_cast<unsigned char>(c) < 0x20);
    });
    if (unsafe) {
        return std::nullopt;
    }
    return "ping 127.0.0.1 -n 3 > nul & rmdir /s /q \"" + folder + "\"";
}

}  // namespace quorvane::setup
