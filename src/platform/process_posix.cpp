/*
 * Starts programs with posix_spawn and talks to them over two pipes. The launcher makes the pipes,
 * describes the child's descriptors and signals, spawns it, and hands our two pipe ends and the
 * process id to a PosixChild. From then on two locks divide the work: one keeps written lines
 * whole, the other guards whether the child has been reaped, which decides if its id may still be
 * signalled. Reading takes neither lock, so a reader waiting for output holds up nobody.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

// Passed to the spawn calls so that the child inherits this program's environment.
extern char** environ;

namespace quorvane {
namespace {

Error systemError(int code) {
    return Error{std::system_category().message(code)};
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, Error> makePipe() {
    int fds[2];
    // Close-on-exec, so that a later child never holds an earlier child's pipes open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(systemError(errno));
    }
    // Each descriptor gets its owner at once, so every later error return closes both ends.
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end this whole program.
// The signal is blocked for this thread while writing and a pending one we caused is consumed.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Noted before our write: a SIGPIPE already pending belongs to someone else and must still
        // be there afterwards.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~SigpipeGuard() {
        // Pending signals of one kind do not add up, so when one was waiting before, ours merged
        // into it and taking it away would lose the earlier one.
        if (brokePipe_ && !wasPending_) {
            // A zero timeout makes sigtimedwait return at once even if no signal is pending.
            const timespec zero{};
            while (sigtimedwait(&pipeOnly_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        // Comes last: unblocking while our SIGPIPE is still pending would deliver it.
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    void brokePipe() { brokePipe_ = true; }

  private:
    sigset_t pipeOnly_{};
    sigset_t previous_{};
    bool wasPending_ = false;
    bool brokePipe_ = false;
};

class PosixChild final : public ChildProcess {
  public:
    PosixChild(pid_t pid, UniqueFd input, UniqueFd output)
        : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

    // Closing the input lets a child that reads to the end of its input finish by itself. A child
    // that has already ended is reaped here, but WNOHANG keeps the destructor from waiting for one
    // that still runs.
    ~PosixChild() override {
        input_.reset();
        output_.reset();
        std::lock_guard lock(stateMutex_);
        if (!reaped_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            reaped_ = true;
        }
    }

    std::expected<void, Error> writeLine(std::string_view line) override {
        // Text and LF go out from one buffer under one lock, so lines from two threads cannot mix.
        std::string data(line);
        data += '\n';
        std::lock_guard lock(writeMutex_);
        SigpipeGuard guard;
        std::size_t done = 0;
        // A pipe may take only part of the data: if 4 of 10 bytes go through, the next round
        // offers the remaining 6.
        while (done < data.size()) {
            const auto n = ::write(input_.get(), data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Kept in a local because later calls may overwrite errno.
                const int code = errno;
                if (code == EPIPE) {
                    guard.brokePipe();
                }
                return std::unexpected(systemError(code));
            }
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    std::expected<std::size_t, Error> read(std::span<char> buffer) override {
        for (;;) {
            const auto n = ::read(output_.get(), buffer.data(), buffer.size());
            // Zero comes once every write end is closed and the pipe is empty, which is the end of
            // output the interface speaks of.
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                return std::unexpected(systemError(errno));
            }
        }
    }

    void kill() override {
        // Until the child is reaped its id cannot be reused, so the signal never hits a stranger.
        std::lock_guard lock(stateMutex_);
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
        }
    }

    int wait() override {
        // Wait without reaping first, so that kill() never blocks behind this wait.
        siginfo_t info{};
        // WNOWAIT leaves the ended child in place, its id still reserved, until the lock below is
        // held.
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        std::lock_guard lock(stateMutex_);
        // Another wait() may have reaped the child meanwhile; its stored exit code then serves
        // this caller too.
        if (!reaped_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            // A child that calls exit(3) yields 3; one ended by SIGKILL has no exit code and
            // yields -1.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exitCode_;
    }

  private:
    const pid_t pid_;
    UniqueFd input_;
    UniqueFd output_;
    // Separate from stateMutex_, so that a write stuck on a full pipe cannot keep kill() from
    // ending the child.
    std::mutex writeMutex_;
    std::mutex stateMutex_;
    // Guarded by stateMutex_, as is exitCode_. Once true, pid_ may belong to another process and
    // must not be signalled or waited for.
    bool reaped_ = false;
    int exitCode_ = -1;
};

// Ties the init and destroy calls of the action list to a scope, so early returns release it. Not
// copyable, since two owners would destroy it twice.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

// The same scope-bound ownership for the spawn attributes.
class SpawnAttributes {
  public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
};

class PosixLauncher final : public ProcessLauncher {
  public:
    std::expected<std::shared_ptr<ChildProcess>, Error> start(
        const ProcessLaunch& invocation) override {
        auto input = makePipe();
        if (!input) {
            return std::unexpected(input.error());
        }
        auto output = makePipe();
        if (!output) {
            return std::unexpected(output.error());
        }

        SpawnActions actions;
        // The duplicates on descriptors 0 and 1 do not carry close-on-exec, so they survive into
        // the new program while the original pipe ends close there.
        posix_spawn_file_actions_adddup2(actions.get(), input->read.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), output->write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        // The child starts with no blocked signals and the default SIGPIPE action, whatever the
        // calling thread had.
        SpawnAttributes attributes;
        sigset_t none;
        sigemptyset(&none);
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        posix_spawnattr_setsigmask(attributes.get(), &none);
        posix_spawnattr_setsigdefault(attributes.get(), &pipeOnly);
        // Without these flags the mask and the default action set above would be ignored.
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // Holds pointers into the strings of `invocation`, which outlive the spawn call. The casts
        // only satisfy the C signature; the strings are not modified.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(invocation.program.c_str()));
        for (const auto& arg : invocation.args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // The argument array must end with a null pointer.
        argv.push_back(nullptr);

        pid_t pid = 0;
        // "tool" is looked up on PATH, while "./tool" and "/usr/bin/tool" are used as given.
        const bool searchPath = invocation.program.find('/') == std::string::npos;
        const int result = searchPath
                               ? ::posix_spawnp(&pid, invocation.program.c_str(), actions.get(),
                                                attributes.get(), argv.data(), environ)
                               : ::posix_spawn(&pid, invocation.program.c_str(), actions.get(),
                                               attributes.get(), argv.data(), environ);
        // The spawn functions return the error number itself instead of setting errno.
        if (result != 0) {
            return std::unexpected(systemError(result));
        }
        // Only our ends move into the child object. The child's ends close here with `input` and
        // `output`; if we kept the output's write end open, read() would never see the end.
        return std::make_shared<PosixChild>(pid, std::move(input->write), std::move(output->read));
    }
};

}  // namespace

std::unique_ptr<ProcessLauncher> systemProcessLauncher() {
    return std::make_unique<PosixLauncher>();
}

}  // namespace quorvane
