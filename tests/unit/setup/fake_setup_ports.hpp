/*
 * Keeps the environment, files, registry and shell that setup works with in plain containers, so a
 * test can run setup without touching the machine. A test fills the public members first with
 * folders, variables and failures to provoke, passes the fakes in through the port interfaces,
 * then reads the same members to see what was done. Attempts are logged separately where a test
 * needs to count them or see their order. Lookups use exact keys, so two letter cases of one path
 * are two different entries.
 */
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/paths.hpp"
#include "setup/setup_ports.hpp"

namespace quorvane::setup::testing {

// An absolute folder on the platform the tests run on.
inline std::filesystem::path absoluteRoot() {
#ifdef _WIN32
    return std::filesystem::path("C:\\");
#else
    return std::filesystem::path("/");
#endif
}

// Anything a test has not set comes back empty, so an unset variable and one set to an empty
// string look the same to the caller.
class FakeEnvironment final : public SetupEnvironment {
  public:
    std::map<std::string, std::string> variables;
    std::map<KnownFolder, std::filesystem::path> folders;
    std::filesystem::path self;

    std::string variable(std::string_view name) const override {
        const auto found = variables.find(std::string(name));
        return found != variables.end() ? found->second : std::string();
    }
    std::filesystem::path knownFolder(KnownFolder folder) const override {
        const auto found = folders.find(folder);
        return found != folders.end() ? found->second : std::filesystem::path();
    }
    std::filesystem::path runningExecutable() const override { return self; }
};

// Files and folders in memory; every path must be absolute, so that a relative one shows up as
// a failed test rather than a file next to the test.
class FakeFiles final : public SetupFiles {
  public:
    std::map<std::filesystem::path, std::string> files;
    std::set<std::filesystem::path> folders;
    std::set<std::filesystem::path> failWrites;
    // Folders something holds open: each removal of one fails until its count runs out.
    std::map<std::filesystem::path, int> heldFor;
    std::vector<std::filesystem::path> treeRemovals;
    std::vector<std::filesystem::path> reads;
    std::vector<std::filesystem::path> touchedRelative;

    std::expected<void, Error> createDirectories(const std::filesystem::path& folder) override {
        // The check comes before any change, so a relative path is logged and creates nothing.
        if (!check(folder)) {
            return std::unexpected(Error{"relative"});
        }
        // Records the folder and its parents but not the root: /a/b adds /a/b and /a, then stops.
        // A file directly under the root therefore has no recorded parent folder unless a test
        // adds one.
        for (auto part = folder; part != part.root_path(); part = part.parent_path()) {
            folders.insert(part);
        }
        return {};
    }
    std::expected<void, Error> writeFile(const std::filesystem::path& file,
                                         std::string_view bytes) override {
        // A refused write returns before the map is touched, so earlier contents of the file stay
        // as they were.
        if (!check(file) || failWrites.contains(file)) {
            return std::unexpected(Error{"書き込みが拒否されました。"});
        }
        // The parent folder must have been created first; this catches an installer that writes
        // before it makes its folder.
        if (!folders.contains(file.parent_path())) {
            return std::unexpected(Error{"フォルダーがありません。"});
        }
        files[file] = std::string(bytes);
        return {};
    }
    std::expected<std::string, Error> readFile(const std::filesystem::path& file) override {
        // Logged before the lookup, so failed reads count too and an empty list proves that
        // nothing was read.
        reads.push_back(file);
        const auto found = files.find(file);
        // The path check stands first in the condition so that a relative path is logged even when
        // the file is missing as well.
        if (!check(file) || found == files.end()) {
            return std::unexpected(Error{"ファイルがありません。"});
        }
        return found->second;
    }
    void removeFile(const std::filesystem::path& file) override {
        if (check(file)) {
            files.erase(file);
        }
    }
    bool removeTree(const std::filesystem::path& folder) override {
        // Logged before anything can fail, so the list counts attempts, not successes.
        treeRemovals.push_back(folder);
        if (!check(folder)) {
            return false;
        }
        // A count of 3 makes three calls fail and the fourth succeed. The count belongs to this
        // exact folder, not to its parents or children.
        if (auto held = heldFor.find(folder); held != heldFor.end() && held->second > 0) {
            --held->second;
            return false;
        }
        // Drops the folder itself and all below it; a folder that was never there still counts as
        // removed.
        std::erase_if(files, [&](const auto& entry) { return inside(entry.first, folder); });
        std::erase_if(folders, [&](const auto& entry) { return inside(entry, folder); });
        return true;
    }

    // Compares by path parts without looking at a disk. Against /a, the path /a/b gives "b" and /a
    // itself gives ".", both inside; /c gives "../c", which is outside. Paths with no relation,
    // such as other drives, give an empty result and are outside.
    static bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
        const auto rel = path.lexically_relative(folder);
        return !rel.empty() && *rel.begin() != "..";
    }

  private:
    // Besides answering, it logs each relative path, so a test can find a bad one even if the
    // caller ignored the error.
    bool check(const std::filesystem::path& path) {
        if (!path.is_absolute()) {
            touchedRelative.push_back(path);
            return false;
        }
        return true;
    }
};

class FakeRegistry final : public Registry {
  public:
    using Key = std::pair<RegistryRoot, std::string>;
    // Written values land here, while readString looks in strings; a test that wants a value to be
    // found must put it in strings itself.
    std::map<Key, std::vector<RegistryValue>> keys;
    std::map<std::tuple<RegistryRoot, std::string, std::string>, std::string> strings;
    bool failCreate = false;

    bool writeValues(RegistryRoot root, std::string_view key,
                     std::span<const RegistryValue> values) override {
        if (failCreate) {
            return false;
        }
        auto& stored = keys[{root, std::string(key)}];
        // Replaces the whole list, so installing twice does not leave doubled values.
        stored.assign(values.begin(), values.end());
        return true;
    }
    void deleteTree(RegistryRoot root, std::string_view key) override {
        keys.erase({root, std::string(key)});
    }
    std::optional<std::string> readString(RegistryRoot root, std::string_view key,
                                          std::string_view name) override {
        const auto found = strings.find({root, std::string(key), std::string(name)});
        // A stored empty string is returned as such and stays distinct from a missing value.
        return found != strings.end() ? std::optional(found->second) : std::nullopt;
    }
};

class FakeShell final : public SetupShell {
  public:
    std::vector<Shortcut> shortcuts;
    std::map<std::filesystem::path, std::string> shortcutErrors;  // by link file name
    int runningChecks = 0;  // appRunning answers true this many more times
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> started;
    std::vector<std::string> commands;
    // What happened, in order: "box", "command", "start".
    std::vector<std::string>* journal = nullptr;

    std::expected<void, Error> createShortcut(const Shortcut& shortcut) override {
        // Matched by file name alone, so one entry fails the link of that name in every folder. A
        // failed link is not added to shortcuts.
        const auto failure = shortcutErrors.find(shortcut.link.filename());
        if (failure != shortcutErrors.end()) {
            return std::unexpected(Error{failure->second});
        }
        shortcuts.push_back(shortcut);
        return {};
    }
    bool appRunning() override {
        // With a start value of 2 the answers are true, true, false, and false from then on.
        if (runningChecks > 0) {
            --runningChecks;
            return true;
        }
        return false;
    }
    void startProgram(const std::filesystem::path& program,
                      const std::filesystem::path& workingDirectory) override {
        started.emplace_back(program, workingDirectory);
    }
    void startHiddenCommand(const std::string& command) override {
        // The text is only recorded and never run, so the folders it names stay in FakeFiles.
        commands.push_back(command);
        // The journal belongs to the test and may be left null; it must outlive this object's use
        // of it.
        if (journal != nullptr) {
            journal->push_back("command");
        }
    }
    // Returns at once, so retry loops cost no real time in tests.
    void wait(std::chrono::milliseconds duration) override { waits.push_back(duration); }
};

}  // namespace quorvane::setup::testing
