#include "setup/setup_flow.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "platform/paths.hpp"
#include "setup/delayed_removal.hpp"
#include "setup/setup_boxes.hpp"
#include "setup/setup_command.hpp"
#include "setup/setup_layout.hpp"
#include "setup/uninstall_entry.hpp"

namespace quorvane::setup {
namespace {

constexpr auto runningRecheck = std::chrono::milliseconds(500);
// The browser's own processes may hold its data folder for a few seconds after the program
// exited; after that it is left to the delayed removal.
constexpr auto heldFolderRetry = std::chrono::milliseconds(500);
constexpr int heldFolderRetries = 10;

bool ask(SetupPorts& ports, const Box& box) {
    return ports.msg(box.text, box.flags) == answerYes;
}

// Waits for the main program to exit while the user keeps answering yes. False when the user
// gave up.
bool waitUntilNotRunning(SetupPorts& ports, const Box& box) {
    while (ports.shell.appRunning()) {
        if (!ask(ports, box)) {
            return false;
        }
        ports.shell.wait(runningRecheck);
    }
    return true;
}

// Removes the folder, trying again for a few seconds while something holds it. False when it
// is still there.
bool removeHeldFolder(SetupPorts& ports, const std::filesystem::path& folder) {
    for (int retry = 0;; ++retry) {
        if (ports.files.removeTree(folder)) {
            return true;
        }
        if (retry == heldFolderRetries) {
            return false;
        }
        ports.shell.wait(heldFolderRetry);
    }
}

// Case-insensitive like the file system the program runs on; only ASCII letters fold, which
// is all a path's letter case differs by between two spellings of our own folder.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string x = pathToUtf8(a.lexically_normal());
    const std::string y = pathToUtf8(b.lexically_normal());
    if (x.size() != y.size()) {
        return false;
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        };
        if (lower(x[i]) != lower(y[i])) {
            return false;
        }
    }
    return true;
}

std::expected<void, Error> copySelf(SetupPorts& ports, const InstallLayout& layout) {
    const std::filesystem::path self = ports.environment.runningExecutable();
    if (samePath(self, layout.uninstaller)) {
        return {};
    }
    const auto bytes = ports.files.readFile(self);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return ports.files.writeFile(layout.uninstaller, *bytes);
}

// Creates the four shortcuts; returns the first error of the two that start the program.
std::optional<std::string> createShortcuts(SetupPorts& ports, const InstallLayout& layout) {
    const std::string programIcon = pathToUtf8(layout.program) + ",0";
    const std::string programDescription = "スマートフォン連携 自動リダイアル";
    const auto make = [&](const std::expected<std::filesystem::path, Error>& link,
                          const std::filesystem::path& target, std::string arguments,
                          std::string icon, std::string description) -> std::optional<Error> {
        if (!link) {
            return link.error();
        }
        const auto made = ports.shell.createShortcut(Shortcut{
            .link = *link,
            .target = target,
            .arguments = std::move(arguments),
            .workingDirectory = layout.folder,
            .iconLocation = std::move(icon),
            .description = std::move(description),
        });
        return made ? std::nullopt : std::optional<Error>(made.error());
    };
    const auto menu = startMenuDir(ports.environment);
    if (menu) {
        (void)ports.files.createDirectories(*menu);
    }
    const auto inMenu = [&](std::string_view name) -> std::expected<std::filesystem::path, Error> {
        if (!menu) {
            return menu;
        }
        return *menu / pathFromUtf8(name);
    };

    const auto programError =
        make(inMenu("クオルヴェイン.lnk"), layout.program, "", programIcon, programDescription);
    (void)make(inMenu("利用マニュアル.lnk"), layout.manual, "", "",
               "クオルヴェイン 利用マニュアル");
    (void)make(inMenu("クオルヴェイン のアンインストール.lnk"), layout.uninstaller,
               std::string(uninstallArgument), "", "");
    const auto desktopError =
        make(desktopLink(ports.environment), layout.program, "", programIcon, programDescription);
    if (programError) {
        return programError->message;
    }
    if (desktopError) {
        return desktopError->message;
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, Error> install(SetupPorts& ports) {
    const auto layout = installLayout(ports.environment);
    if (!layout) {
        return std::unexpected(layout.error());
    }
    if (!ask(ports, installConfirmBox(layout->folder))) {
        return {};
    }
    if (!waitUntilNotRunning(ports, installRunningBox())) {
        return {};
    }
    if (auto made = ports.files.createDirectories(layout->folder); !made) {
        return made;
    }
    if (auto written = ports.files.writeFile(layout->program, ports.payloads.program); !written) {
        return std::unexpected(
            Error{pathToUtf8(layout->program) + " を書き込めません: " + written.error().message});
    }
    if (auto written = ports.files.writeFile(layout->manual, ports.payloads.manual); !written) {
        return written;
    }
    if (auto copied = copySelf(ports, *layout); !copied) {
        return copied;
    }

    InstallNotes notes{.shortcutError = std::nullopt, .program = layout->program};
    notes.shortcutError = createShortcuts(ports, *layout);
    (void)ports.registry.writeValues(RegistryRoot::CurrentUser, uninstallKey,
                                     uninstallValues(*layout, ports.payloads));
    notes.webview2Missing = !webview2Installed(ports.registry);
    if (ask(ports, installDoneBox(notes))) {
        ports.shell.startProgram(layout->program, layout->folder);
    }
    return {};
}

std::expected<void, Error> uninstall(SetupPorts& ports) {
    const auto layout = installLayout(ports.environment);
    const auto data = dataFolder(ports.environment);
    const auto browserData = browserDataFolder(ports.environment);
    if (!layout) {
        return std::unexpected(layout.error());
    }
    if (!data) {
        return std::unexpected(data.error());
    }
    if (!ask(ports, uninstallConfirmBox())) {
        return {};
    }
    if (!waitUntilNotRunning(ports, uninstallRunningBox())) {
        return {};
    }
    const bool removeData = ask(ports, deleteDataBox(*data));

    // A folder the system cannot name holds nothing of ours to remove.
    if (const auto menu = startMenuDir(ports.environment)) {
        (void)ports.files.removeTree(*menu);
    }
    if (const auto link = desktopLink(ports.environment)) {
        ports.files.removeFile(*link);
    }
    ports.registry.deleteTree(RegistryRoot::CurrentUser, uninstallKey);
    std::vector<std::filesystem::path> removeLater{layout->folder};
    if (removeData) {
        (void)ports.files.removeTree(*data);
        if (!removeHeldFolder(ports, *browserData)) {
            removeLater.push_back(*browserData);
        }
    }
    ports.files.removeFile(layout->program);
    ports.files.removeFile(layout->manual);

    (void)ports.msg(uninstallDoneBox().text, uninstallDoneBox().flags);
    // Started only now: the folder holds this running program, which must have exited before
    // the folder can go, and the box above waits for the user for as long as they like.
    if (const auto command = delayedRemovalCommand(removeLater)) {
        ports.shell.startHiddenCommand(*command);
    }
    return {};
}

int runSetup(std::span<const std::string> args, SetupPorts& ports) {
    const auto done =
        parseSetupCommand(args) == SetupAction::Uninstall ? uninstall(ports) : install(ports);
    if (!done) {
        const Box box = errorBox(done.error().message);
        (void)ports.msg(box.text, box.flags);
        return 1;
    }
    return 0;
}

}  // namespace quorvane::setup
