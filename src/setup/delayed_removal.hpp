#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::setup {

// The command (cmd.exe /C syntax) that removes the install folder once the uninstaller, which
// lives in it, has had about two seconds to exit. Nothing when the folder is not a plain absolute
// path that can be quoted safely for the command processor.
[[nodiscard]] std::optional<std::string> delayedRemovalCommand(
    const std::filesystem::path& installFolder);

}  // namespace quorvane::setup
