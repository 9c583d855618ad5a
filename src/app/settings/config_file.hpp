#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/settings/config.hpp"
#include "platform/error.hpp"
#include "platform/local_clock.hpp"
#include "platform/paths.hpp"

namespace quorvane {

// The program's per-user data folder: "Quorvane" inside APPDATA, or inside the platform's
// per-user configuration folder when APPDATA is empty. Created with its parents on every call;
// a failure to create it shows at the first save.
[[nodiscard]] std::filesystem::path dataDir(const Paths& paths);

// config.json inside the data folder.
[[nodiscard]] std::filesystem::path configPath(const Paths& paths);

struct LoadedConfig {
    AppConfig config;
    // The file was read but is not a JSON object. Its text is all the user has left of their
    // settings, so it must be kept before the first save replaces it (keepBrokenConfig).
    bool unparsable = false;
    // One log line for each value that was out of its range and has been brought into it.
    std::vector<std::string> repairNotes{};
};

// Reads the settings file on top of the defaults, brings every number into its range and
// normalizes.
// A missing or unreadable file gives the defaults; nothing is written.
[[nodiscard]] LoadedConfig loadConfigFile(const std::filesystem::path& file);
[[nodiscard]] inline AppConfig loadConfig(const Paths& paths) {
    return loadConfigFile(configPath(paths)).config;
}

// Moves one file over another, replacing it. Tests substitute a failing one.
using ReplaceFile =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
[[nodiscard]] std::error_code replaceFile(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Writes the record to `file` through `file` + ".tmp" and a rename over it, so that the file
// always holds either the old or the new record. A failed rename leaves the temporary file.
// Takes no lock: callers must not save to the same file from two threads at once.
[[nodiscard]] std::expected<void, Error> saveConfigFile(const AppConfig& config,
                                                        const std::filesystem::path& file,
                                                        const ReplaceFile& replace = replaceFile);
[[nodiscard]] inline std::expected<void, Error> saveConfig(const AppConfig& config,
                                                           const Paths& paths) {
    return saveConfigFile(config, configPath(paths));
}

// Copies `file` beside itself as `file` + ".broken-YYYYMMDD-HHMMSS" (with "-2", "-3"… added
// when that name is taken) and returns the copy's path; nullopt when there is no file to keep.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, Error> keepBrokenConfig(
    const std::filesystem::path& file, const LocalDateTime& now);

}  // namespace quorvane
