/*
 * Declares the Windows versions of the setup ports, plus two free functions for the message box
 * and the embedded payloads. Setup code works against the abstract ports, and these classes
 * connect it to Win32. Apart from the mutex name in the shell class they hold no state, so calls
 * do not depend on earlier ones through these objects.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "setup/setup_ports.hpp"
#include "win/system_error.hpp"

namespace quorvane::setup::win {

// An empty result stands for failure in the variable and executable queries, so callers must check
// before building paths from it.
class WindowsSetupEnvironment final : public SetupEnvironment {
  public:
    std::string variable(std::string_view name) const override;
    std::filesystem::path knownFolder(KnownFolder folder) const override;
    std::filesystem::path runningExecutable() const override;
};

// Removal has no Error result: removeFile says nothing, and removeTree only whether the folder is
// gone.
class WindowsSetupFiles final : public SetupFiles {
  public:
    std::expected<void, Error> createDirectories(const std::filesystem::path& folder) override;
    std::expected<void, Error> writeFile(const std::filesystem::path& file,
                                         std::string_view bytes) override;
    std::expected<std::string, Error> readFile(const std::filesystem::path& file) override;
    void removeFile(const std::filesystem::path& file) override;
    bool removeTree(const std::filesystem::path& folder) override;
};

// Keys are given relative to the root and as UTF-8.
class WindowsRegistry final : public Registry {
  public:
    bool writeValues(RegistryRoot root, std::string_view key,
                     std::span<const RegistryValue> values) override;
    void deleteTree(RegistryRoot root, std::string_view key) override;
    std::optional<std::string> readString(RegistryRoot root, std::string_view key,
                                          std::string_view name) override;
};

class WindowsSetupShell final : public SetupShell {
  public:
    // `mutexName` is the main program's single-instance mutex.
    explicit WindowsSetupShell(std::string mutexName) : mutexName_(std::move(mutexName)) {}

    std::expected<void, Error> createShortcut(const Shortcut& shortcut) override;
    bool appRunning() override;
    void startProgram(const std::filesystem::path& program,
                      const std::filesystem::path& workingDirectory) override;
    void startHiddenCommand(const std::string& command) override;
    void wait(std::chrono::milliseconds duration) override;

  private:
    // Kept as UTF-8 and converted at each check in appRunning.
    std::string mutexName_;
};

// The system's message box with the setup program's caption and no owner window.
int showSetupBox(const std::string& text, unsigned flags);

// A payload the build placed in the program's resources; nothing when it is missing.
[[nodiscard]] std::optional<std::string_view> embeddedPayload(const wchar_t* name);

using quorvane::win::systemError;

}  // namespace quorvane::setup::win
