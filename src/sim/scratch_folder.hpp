#pragma once

#include <stdlib.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace quorvane::sim {

// A data folder of its own for one run, removed afterwards; empty path when it cannot be made.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-sim-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The data folder a run works in: `given`, created when missing, or else a fresh scratch folder
// held by `scratch` for the length of the run. The error is a line for the console.
[[nodiscard]] inline std::expected<std::filesystem::path, std::string> prepareDataFolder(
    const std::optional<std::filesystem::path>& given, std::optional<ScratchFolder>& scratch) {
    if (given) {
        std::error_code error;
        std::filesystem::create_directories(*given, error);
        if (error) {
            return std::unexpected("sim: cannot create the data folder " + given->string() + ": " +
                                   error.message());
        }
        return *given;
    }
    scratch.emplace();
    if (scratch->path().empty()) {
        return std::unexpected(std::string("sim: cannot create a temporary data folder"));
    }
    return scratch->path();
}

}  // namespace quorvane::sim
