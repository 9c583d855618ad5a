/*
 * Builds the values of the Windows uninstall entry and looks for a WebView2 runtime. Neither
 * function changes the registry: one returns values for its caller to write, the other only reads
 * through the Registry port.
 */
#include "setup/uninstall_entry.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "platform/paths.hpp"

namespace quorvane::setup {

std::vector<RegistryValue> uninstallValues(const InstallLayout& layout, const Payloads& payloads) {
    const std::string program = pathToUtf8(layout.program);
    return {
        {"DisplayName", std::string(productName)},
        {"DisplayVersion", std::string(productVersion)},
        {"Publisher", std::string(publisher)},
        {"DisplayIcon", program + ",0"},
        {"InstallLocation", pathToUtf8(layout.folder)},
        {"UninstallString",
         "\"" + pathToUtf8(layout.uninstaller) + "\" " + std::string(uninstallArgument)},
        {"NoModify", std::uint32_t{1}},
        {"NoRepair", std::uint32_t{1}},
        {"EstimatedSize", estimatedSize(payloads.program.size(), payloads.manual.size())},
    };
}

bool webview2Installed(Registry& registry) {
    constexpr std::string_view runtimeKey =
        "\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::array<std::pair<RegistryRoot, std::string>, 3> places = {{
        {RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node" + std::string(runtimeKey)},
        {RegistryRoot::LocalMachine, "SOFTWARE" + std::string(runtimeKey)},
        {RegistryRoot::CurrentUser, "Software" + std::string(runtimeKey)},
    }};
    for (const auto& [root, key] : places) {
        const std::optional<std::string> version = registry.readString(root, key, "pv");
        if (version && !version->empty() && *version != "0.0.0.0") {
            return true;
        }
    }
    return false;
}

}  // namespace quorvane::setup
