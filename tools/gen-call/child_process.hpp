#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::tools {

// A private folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    [[nodiscard]] static std::expected<TempDir, std::string> create();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&&) = delete;
    ~TempDir();
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Runs `args[0]` (looked up on PATH) with the argument list as it is (no shell), standard input
// and output on /dev/null, standard error into `errFile`, and waits for it. Fails unless it exits
// with status 0; the message names the program and gives the first line it wrote to standard
// error.
[[nodiscard]] std::expected<void, std::string> runProgram(std::vector<std::string> args,
                                                          const std::filesystem::path& errFile);

}  // namespace quorvane::tools
