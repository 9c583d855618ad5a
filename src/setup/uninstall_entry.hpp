#pragma once

#include <vector>

#include "setup/setup_layout.hpp"
#include "setup/setup_ports.hpp"

namespace quorvane::setup {

// The values of the uninstall entry, in the order they are written.
[[nodiscard]] std::vector<RegistryValue> uninstallValues(const InstallLayout& layout,
                                                         const Payloads& payloads);

// Whether a WebView2 runtime is registered machine-wide (either view) or for the user.
[[nodiscard]] bool webview2Installed(Registry& registry);

}  // namespace quorvane::setup
