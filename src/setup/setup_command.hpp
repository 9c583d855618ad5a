#pragma once

#include <span>
#include <string>

namespace quorvane::setup {

enum class SetupAction { Install, Uninstall };

// Only the first argument counts: "uninstall" with any leading slashes and dashes, in any letter
// case, uninstalls; anything else, or nothing, installs.
[[nodiscard]] SetupAction parseSetupCommand(std::span<const std::string> args);

}  // namespace quorvane::setup
