/*
 * Starts the program with its standard output on a pipe and its error output in a file, and
 * collects complete lines as they arrive. One function does all the reading; waiting for a text
 * and finishing both go through it, so a line is handed out once but stays in the collected list
 * for later checks. Finishing drains the pipe before it collects the exit code, and the destructor
 * kills and reaps a child that a test left running. The free functions at the end pick the log
 * messages or the simulation's events out of the collected lines.
 */
#pragma once

// Runs `quorvane-sim --headless` as a child process and reads its output line by line as it
// comes, so that a test can act in the middle of a series (send it SIGTERM) and check what it
// printed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "native/tools/tool_run.hpp"

namespace quorvane::sim::testing {

class HeadlessProcess {
  public:
    HeadlessProcess(
        const std::vector<std::string>& args, const std::filesystem::path& scratch,
        const std::filesystem::path& programFile = tools::testing::toolPath("quorvane-sim")) {
        int fds[2];
        // Close-on-exec keeps these descriptors out of any child. A stray copy of the write end in
        // another process would hold the pipe open, and the end of the output would never be seen.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        out_ = fds[0];
        errFile_ = scratch / "stderr.txt";
        const std::string program = programFile.string();
        // posix_spawn wants pointers to writable characters. They point into these copies, which
        // must stay unchanged until the call is made.
        std::vector<std::string> copies(args);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The duplicate does not inherit close-on-exec, so the child keeps it as its standard
        // output.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // A file cannot fill up and block the child as an unread second pipe could. It is
        // truncated at each start, so a later process with the same scratch folder replaces the
        // text.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        // The parent's write end is closed as well, since read reports the end only once no write
        // end is left.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // posix_spawn returns the error number itself.
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
            pid_ = 0;
        }
    }

    ~HeadlessProcess() {
        // Once reaped, the process id may belong to another process, so it must not be signalled
        // again.
        if (pid_ != 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    // The next line within `limit`; none at the end of the output or when the time is up.
    std::optional<std::string> nextLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Lines already received are served before the time or the end is looked at, so even a
            // limit of zero returns them. With "ab\ncd\nef" waiting, two calls return "ab" and
            // "cd", and "ef" stays until its line break comes.
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                lines_.push_back(line);
                return line;
            }
            if (ended_) {
                return std::nullopt;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd waiting{out_, POLLIN, 0};
            // Covers both a timeout and an interrupted poll; the top of the loop decides from the
            // deadline whether to go on.
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            const auto n = ::read(out_, buffer, sizeof(buffer));
            if (n <= 0) {
                ended_ = true;
            } else {
                // A read may stop in the middle of a line or of a UTF-8 character, so the bytes
                // are joined before they are split.
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }

    // Reads until a line contains `text`; false when the output ends or the time is up first.
    bool waitFor(std::string_view text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // One deadline covers all the lines. Clamping to zero still lets the lines already
            // received be searched after it has passed.
            const auto line = nextLine(std::max(left, std::chrono::milliseconds(0)));
            if (!line) {
                return false;
            }
            if (line->find(text) != std::string::npos) {
                return true;
            }
        }
    }

    void terminate() { ::kill(pid_, SIGTERM); }
    void signal(int number) { ::kill(pid_, number); }

    // Reads the rest of the output (at most `limit`, then the program is killed) and returns
    // the exit code.
    int finish(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - std::chrono::steady_clock::now(),
                     std::chrono::steady_clock::duration::zero())))) {
        }
        // The loop above stops at the end of the output or at the deadline; this flag tells which.
        if (!ended_) {
            ADD_FAILURE() << "quorvane-sim did not finish in time";
            ::kill(pid_, SIGKILL);
        }
        return wait();
    }

    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    [[nodiscard]] std::string err() const { return tools::testing::readWhole(errFile_); }

  private:
    // A child can be reaped only once, so the result is kept for later calls.
    int wait() {
        if (!exitCode_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return *exitCode_;
    }

    pid_t pid_ = 0;
    int out_ = -1;
    std::filesystem::path errFile_;
    std::string pending_;
    bool ended_ = false;
    std::vector<std::string> lines_;
    std::optional<int> exitCode_;
};

// The messages of the program's log lines ("HH:MM:SS  message"), without their time.
inline std::vector<std::string> logMessages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        // In "09:05:07  busy" the colons are at 2 and 5, the two spaces at 8 and 9, and the
        // message begins at 10. The length is tested first, as the other tests rely on it. Further
        // lines of a message with line breaks have no stamp and are left out.
        if (line.size() > 10 && line[2] == ':' && line[5] == ':' && line.substr(8, 2) == "  ") {
            messages.push_back(line.substr(10));
        }
    }
    return messages;
}

// The simulation's own lines, without "sim: ".
inline std::vector<std::string> simEvents(const std::vector<std::string>& lines) {
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        if (line.starts_with("sim: ")) {
            events.push_back(line.substr(5));
        }
    }
    return events;
}

// Counts lines, not occurrences, and matches anywhere: "call 2" would also count "call 20", so the
// text needs what follows the number.
inline int countContaining(const std::vector<std::string>& lines, std::string_view text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

}  // namespace quorvane::sim::testing
