/*
 * Runs an external program to its end and provides a temporary folder that cleans up after itself.
 * runProgram sets up the child's streams, starts it, waits, and turns a failure into one line of
 * text, taken from the error file where it has one. That file's folder must therefore exist until
 * runProgram returns.
 */
#include "gen-call/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

extern char** environ;

namespace quorvane::tools {

namespace {

namespace fs = std::filesystem;

// Ties the spawn actions to a scope, so each return path of runProgram frees them. Copying is
// barred because two owners would destroy the same actions.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::expected<TempDir, std::string> TempDir::create() {
    std::string pattern = (fs::temp_directory_path() / "quorvane-gen-call.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected("cannot create a temporary folder: " +
                               std::string(std::strerror(errno)));
    }
    return TempDir(pattern);
}

// Emptying the source's path leaves one owner; otherwise the moved-from object would delete the
// folder.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ignored);
    }
}

std::expected<void, std::string> runProgram(std::vector<std::string> args,
                                            const fs::path& errFile) {
    const std::string program = args.at(0);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // These pointers go into the strings of args, which must not change until the spawn.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        // posix_spawnp returns its error number, so errno is not consulted.
        return std::unexpected("cannot run " + program + ": " + std::strerror(spawned));
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means waiting again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected("lost track of " + program + ": " + std::strerror(errno));
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = firstLine(errFile);
        if (why.empty()) {
            why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : "killed by a signal";
        }
        return std::unexpected(program + " failed: " + why);
    }
    return {};
}

}  // namespace quorvane::tools
