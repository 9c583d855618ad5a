#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// Where the program finds its per-user folders: the process environment and the platform's
// per-user configuration folder. Texts are UTF-8.
class Paths {
  public:
    virtual ~Paths() = default;

    // The variable's value; empty when it is unset (or cannot be read).
    [[nodiscard]] virtual std::string environment(std::string_view name) const = 0;

    // The platform's per-user configuration folder (the roaming application-data folder on
    // Windows, XDG_CONFIG_HOME or ~/.config elsewhere); empty when it cannot be found.
    [[nodiscard]] virtual std::filesystem::path userConfigDir() const = 0;
};

// The real environment and folders of this process.
[[nodiscard]] const Paths& systemPaths();

// Paths are kept as std::filesystem::path; these convert from and to UTF-8 text without going
// through the system's narrow code page.
[[nodiscard]] std::filesystem::path pathFromUtf8(std::string_view utf8);
[[nodiscard]] std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace quorvane
