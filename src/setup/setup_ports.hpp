#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.hpp"

namespace quorvane::setup {

enum class KnownFolder { Programs, Desktop };

// Where the setup program finds the user's folders and itself.
class SetupEnvironment {
  public:
    virtual ~SetupEnvironment() = default;

    // The variable's value as UTF-8; empty when unset.
    [[nodiscard]] virtual std::string variable(std::string_view name) const = 0;
    // The current user's folder; empty when the system cannot resolve it.
    [[nodiscard]] virtual std::filesystem::path knownFolder(KnownFolder folder) const = 0;
    [[nodiscard]] virtual std::filesystem::path runningExecutable() const = 0;
};

class SetupFiles {
  public:
    virtual ~SetupFiles() = default;

    // Creates the folder with every missing parent; an existing folder is fine.
    [[nodiscard]] virtual std::expected<void, Error> createDirectories(
        const std::filesystem::path& folder) = 0;
    // Creates or overwrites the file with exactly these bytes.
    [[nodiscard]] virtual std::expected<void, Error> writeFile(const std::filesystem::path& file,
                                                               std::string_view bytes) = 0;
    [[nodiscard]] virtual std::expected<std::string, Error> readFile(
        const std::filesystem::path& file) = 0;
    // Removal is best effort: what cannot be removed stays.
    virtual void removeFile(const std::filesystem::path& file) = 0;
    // True when the folder is gone afterwards (or was never there); false when something in it
    // could not be removed, such as a file another process holds open.
    [[nodiscard]] virtual bool removeTree(const std::filesystem::path& folder) = 0;
};

enum class RegistryRoot { CurrentUser, LocalMachine };

struct RegistryValue {
    std::string name;
    std::variant<std::string, std::uint32_t> data;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

class Registry {
  public:
    virtual ~Registry() = default;

    // Creates or opens the key and writes the values in order; a value that cannot be written is
    // skipped. False when the key itself cannot be created or opened.
    virtual bool writeValues(RegistryRoot root, std::string_view key,
                             std::span<const RegistryValue> values) = 0;
    // Removes the key with everything below it; a missing key is fine.
    virtual void deleteTree(RegistryRoot root, std::string_view key) = 0;
    // A string value, read with query access only; nothing when the key or value is missing or
    // the value is not a string.
    [[nodiscard]] virtual std::optional<std::string> readString(RegistryRoot root,
                                                                std::string_view key,
                                                                std::string_view name) = 0;
};

struct Shortcut {
    std::filesystem::path link;
    std::filesystem::path target;
    std::string arguments;  // not set when empty
    std::filesystem::path workingDirectory;
    std::string iconLocation;  // not set when empty
    std::string description;   // set even when empty
};

class SetupShell {
  public:
    virtual ~SetupShell() = default;

    [[nodiscard]] virtual std::expected<void, Error> createShortcut(const Shortcut& shortcut) = 0;
    // Whether the main program holds its single-instance mutex now.
    [[nodiscard]] virtual bool appRunning() = 0;
    // Starts the program without arguments and without waiting; failure is not reported.
    virtual void startProgram(const std::filesystem::path& program,
                              const std::filesystem::path& workingDirectory) = 0;
    // Starts a hidden command processor running `command` (cmd.exe /C syntax), not waited for.
    virtual void startHiddenCommand(const std::string& command) = 0;
    virtual void wait(std::chrono::milliseconds duration) = 0;
};

// Shows one message box with the setup program's caption and returns the button pressed.
using MessageBoxFunction = std::function<int(const std::string& text, unsigned flags)>;

// The two files the setup program carries inside itself.
struct Payloads {
    std::string_view program;
    std::string_view manual;
};

struct SetupPorts {
    const SetupEnvironment& environment;
    SetupFiles& files;
    Registry& registry;
    SetupShell& shell;
    MessageBoxFunction msg;
    Payloads payloads;
};

}  // namespace quorvane::setup
