/*
 * Starts a command-line tool without a shell, waits for it to end, and hands back its exit code
 * and both output streams as strings. The fixture gives each test a temporary folder, which holds
 * the generated inputs as well as the two capture files that runTool writes. A typical test
 * generates an input file, passes its path to analyze, then splits the output with jsonLines and
 * picks out records with eventsNamed.
 */
#pragma once

// Runs the built tools as child processes for the tool tests.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace quorvane::tools::testing {

namespace fs = std::filesystem;

inline fs::path toolPath(const std::string& name) {
    return fs::path(QUORVANE_BINARY_DIR) / "bin" / name;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readWhole(const fs::path& file) {
    // Binary mode keeps the bytes as the tool wrote them; a file that cannot be opened reads as an
    // empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `program` with `args` (no shell), its output collected through files in `scratch`.
inline RunResult runTool(const fs::path& program, const std::vector<std::string>& args,
                         const fs::path& scratch) {
    const fs::path outFile = scratch / "stdout.txt";
    const fs::path errFile = scratch / "stderr.txt";
    std::vector<char*> argv;
    std::string programName = program.string();
    argv.push_back(programName.data());
    // argv needs writable char pointers, so the arguments are copied. The copies must not be
    // resized or changed once their pointers are taken, and must outlive the spawn call.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both names are fixed, so each run in the same folder overwrites the last one's output; two
    // runs at once need separate folders.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    // posix_spawn returns the error number instead of setting errno. On this path exitCode stays
    // -1.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    // A signal can interrupt the wait, so it is retried on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by signal is reported the way shells do: SIGKILL, 9, gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readWhole(outFile);
    result.err = readWhole(errFile);
    return result;
}

inline std::vector<nlohmann::ordered_json> jsonLines(const std::string& text) {
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Throws on a line that is not valid JSON, a blank one included; a final newline adds no
        // extra line.
        lines.push_back(nlohmann::ordered_json::parse(line));
    }
    return lines;
}

inline std::vector<nlohmann::ordered_json> eventsNamed(
    const std::vector<nlohmann::ordered_json>& lines, const std::string& name) {
    std::vector<nlohmann::ordered_json> found;
    for (const auto& line : lines) {
        // Objects without an "event" key compare as the empty string.
        if (line.value("event", "") == name) {
            found.push_back(line);
        }
    }
    return found;
}

// A fresh folder for one test's files, removed afterwards.
class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvane-tools-test.XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing.
        fs::remove_all(dir_, ignored);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }
    const fs::path& dir() const { return dir_; }

    // Generates `steps` into `name` with the extra generator options; fails the test otherwise.
    fs::path generate(const std::string& name, const std::vector<std::string>& steps,
                      const std::vector<std::string>& options = {}) {
        std::vector<std::string> args(options);
        args.push_back("-o");
        args.push_back(file(name).string());
        args.insert(args.end(), steps.begin(), steps.end());
        const RunResult r = runTool(toolPath("quorvane-gen-call"), args, dir_);
        // A non-fatal check: the path is returned even when the generator failed.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return file(name);
    }

    RunResult analyze(const std::vector<std::string>& args) {
        return runTool(toolPath("quorvane-analyze"), args, dir_);
    }

  private:
    fs::path dir_;
};

}  // namespace quorvane::tools::testing
