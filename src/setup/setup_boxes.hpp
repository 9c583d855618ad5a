#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::setup {

// Message box flags and results of the system's message box.
inline constexpr unsigned boxOk = 0x0;
inline constexpr unsigned boxYesNo = 0x4;
inline constexpr unsigned boxIconError = 0x10;
inline constexpr unsigned boxIconQuestion = 0x20;
inline constexpr unsigned boxIconExclamation = 0x30;
inline constexpr unsigned boxIconInformation = 0x40;
inline constexpr unsigned boxSetForeground = 0x10000;
inline constexpr int answerYes = 6;

// One box: its text and flags, the foreground flag included.
struct Box {
    std::string text;
    unsigned flags = 0;

    friend bool operator==(const Box&, const Box&) = default;
};

[[nodiscard]] Box installConfirmBox(const std::filesystem::path& installFolder);
[[nodiscard]] Box installRunningBox();
[[nodiscard]] Box uninstallConfirmBox();
[[nodiscard]] Box uninstallRunningBox();
[[nodiscard]] Box deleteDataBox(const std::filesystem::path& dataFolder);
[[nodiscard]] Box uninstallDoneBox();
[[nodiscard]] Box errorBox(const std::string& message);

// What installation ran into that the user should know about when it finished.
struct InstallNotes {
    // The first failure of the start-menu program shortcut and the desktop shortcut, in that
    // order.
    std::optional<std::string> shortcutError;
    std::filesystem::path program;
    bool webview2Missing = false;
};

[[nodiscard]] Box installDoneBox(const InstallNotes& notes);

}  // namespace quorvane::setup
