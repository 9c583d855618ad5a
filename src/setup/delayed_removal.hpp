#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quorvane::setup {

// The command (cmd.exe /C syntax) that removes the folders, in order, once the uninstaller, which
// lives in the install folder, has had about two seconds to exit. A folder that is not a plain
// absolute path that can be quoted safely for the command processor is left out; nothing when
// no folder is left.
[[nodiscard]] std::optional<std::string> delayedRemovalCommand(
    std::span<const std::filesystem::path> folders);

}  // namespace quorvane::setup
