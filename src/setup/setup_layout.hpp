#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/product_version.h"
#include "setup/setup_ports.hpp"

namespace quorvane::setup {

inline constexpr std::string_view productName = "クオルヴェイン";
inline constexpr std::string_view productVersion = QUORVANE_VERSION;
inline constexpr std::string_view publisher = "Quorvane";
inline constexpr std::string_view boxCaption = "クオルヴェイン セットアップ";
inline constexpr std::string_view singleInstanceMutex = "Local\\Quorvane.SingleInstance";
inline constexpr std::string_view uninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane";
inline constexpr std::string_view uninstallArgument = "/uninstall";

// The install folder and the files in it.
struct InstallLayout {
    std::filesystem::path folder;
    std::filesystem::path program;
    std::filesystem::path manual;
    std::filesystem::path uninstaller;
};

// A folder built from an environment variable. A variable that is unset or not an absolute path
// is an error: the folder would otherwise land relative to the working folder.
[[nodiscard]] std::expected<std::filesystem::path, Error> folderFromVariable(
    const SetupEnvironment& environment, std::string_view variable);

[[nodiscard]] std::expected<InstallLayout, Error> installLayout(
    const SetupEnvironment& environment);

// The main program's settings and data folder (roaming) and its browser data folder (local).
[[nodiscard]] std::expected<std::filesystem::path, Error> dataFolder(
    const SetupEnvironment& environment);
[[nodiscard]] std::expected<std::filesystem::path, Error> browserDataFolder(
    const SetupEnvironment& environment);

[[nodiscard]] std::expected<std::filesystem::path, Error> startMenuDir(
    const SetupEnvironment& environment);
[[nodiscard]] std::expected<std::filesystem::path, Error> desktopLink(
    const SetupEnvironment& environment);

// Uninstall entries give the size in kilobytes.
[[nodiscard]] std::uint32_t estimatedSize(std::uint64_t programBytes, std::uint64_t manualBytes);

}  // namespace quorvane::setup
