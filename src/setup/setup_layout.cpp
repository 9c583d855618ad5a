/*
 * Works out where the installation, its data and its shortcuts live, from the environment
 * variables and known folders that SetupEnvironment supplies. Each base folder passes through
 * usableFolder, and an error from there travels on through joined or installLayout to the caller.
 * The functions only compute paths; nothing is created or looked up on disk here.
 */
#include "setup/setup_layout.hpp"

#include <algorithm>
#include <limits>

#include "platform/paths.hpp"

namespace quorvane::setup {
namespace {

using FolderResult = std::expected<std::filesystem::path, Error>;

FolderResult joined(const FolderResult& base, const std::filesystem::path& rest) {
    if (!base) {
        return base;
    }
    return *base / rest;
}

std::expected<std::filesystem::path, Error> usableFolder(const std::filesystem::path& folder,
                                                         std::string_view what) {
    // An empty or relative base would make the derived paths depend on the current directory, and
    // setup writes files and deletes whole folders at those paths.
    if (folder.empty() || !folder.is_absolute()) {
        return std::unexpected(Error{std::string(what) + "の場所を特定できません。"});
    }
    return folder;
}

std::expected<std::filesystem::path, Error> knownFolderOf(const SetupEnvironment& environment,
                                                          KnownFolder folder,
                                                          std::string_view what) {
    return usableFolder(environment.knownFolder(folder), what);
}

}  // namespace

std::expected<std::filesystem::path, Error> folderFromVariable(const SetupEnvironment& environment,
                                                               std::string_view variable) {
    const std::string value = environment.variable(variable);
    return usableFolder(pathFromUtf8(value), "環境変数 " + std::string(variable) + " のフォルダー");
}

std::expected<InstallLayout, Error> installLayout(const SetupEnvironment& environment) {
    const auto local = folderFromVariable(environment, "LOCALAPPDATA");
    if (!local) {
        return std::unexpected(local.error());
    }
    // Lies under "Programs", apart from browserDataFolder, which has the same base, so that
    // removing the program can leave the user's data in place.
    const std::filesystem::path folder = *local / "Programs" / "Quorvane";
    return InstallLayout{
        .folder = folder,
        .program = folder / "Quorvane.exe",
        .manual = folder / pathFromUtf8("利用マニュアル.pdf"),
        .uninstaller = folder / "uninstall.exe",
    };
}

std::expected<std::filesystem::path, Error> dataFolder(const SetupEnvironment& environment) {
    return joined(folderFromVariable(environment, "APPDATA"), "Quorvane");
}

std::expected<std::filesystem::path, Error> browserDataFolder(const SetupEnvironment& environment) {
    // uninstall() uses this result without a check of its own; it relies on installLayout, which
    // it does check, reading the same variable.
    return joined(folderFromVariable(environment, "LOCALAPPDATA"), "Quorvane");
}

std::expected<std::filesystem::path, Error> startMenuDir(const SetupEnvironment& environment) {
    // uninstall() removes this folder with all its contents, so it must stay a subfolder of the
    // product's own and never become the Programs folder itself.
    return joined(knownFolderOf(environment, KnownFolder::Programs, "スタートメニューのフォルダー"),
                  pathFromUtf8(productName));
}

std::expected<std::filesystem::path, Error> desktopLink(const SetupEnvironment& environment) {
    return joined(knownFolderOf(environment, KnownFolder::Desktop, "デスクトップのフォルダー"),
                  pathFromUtf8(std::string(productName) + ".lnk"));
}

std::uint32_t estimatedSize(std::uint64_t programBytes, std::uint64_t manualBytes) {
    // Whole kilobytes, rounded down: 5,000,000 and 1,000,000 bytes give 5859. A result beyond 32
    // bits is capped below instead of wrapping.
    const std::uint64_t kilobytes = (programBytes + manualBytes) / 1024;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kilobytes, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace quorvane::setup
