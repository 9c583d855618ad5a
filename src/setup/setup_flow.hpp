#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/error.hpp"
#include "setup/setup_ports.hpp"

namespace quorvane::setup {

// Installs or updates the program for the current user. Declining is not an error.
[[nodiscard]] std::expected<void, Error> install(SetupPorts& ports);

// Removes the installation. It fails only when the user's folders cannot be resolved, before
// anything is removed; everything else is best effort.
[[nodiscard]] std::expected<void, Error> uninstall(SetupPorts& ports);

// Runs the operation the arguments (without the program name) ask for, shows any error and
// returns the process exit code.
[[nodiscard]] int runSetup(std::span<const std::string> args, SetupPorts& ports);

}  // namespace quorvane::setup
