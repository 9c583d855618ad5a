#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace quorvane {

// What to run: a program (a path, or a bare name looked up on the executable search path) and
// its arguments, all UTF-8.
struct ProcessLaunch {
    std::string program;
    std::vector<std::string> args;
};

// A running child whose standard input and output are pipes to us and whose standard error goes
// to the null device. One thread may read while another writes, kills or waits.
class ChildProcess {
  public:
    virtual ~ChildProcess() = default;

    // Writes `line` and a LF to the child's standard input.
    [[nodiscard]] virtual std::expected<void, Error> writeLine(std::string_view line) = 0;

    // Reads what the child has written so far, at most `buffer.size()` bytes, waiting for at
    // least one. Zero means the output has ended.
    [[nodiscard]] virtual std::expected<std::size_t, Error> read(std::span<char> buffer) = 0;

    // Terminates the child without waiting for it. Harmless when it has already ended.
    virtual void kill() = 0;

    // Waits until the child has ended and returns its exit code (-1 when it was killed by a
    // signal or the code cannot be read).
    virtual int wait() = 0;
};

class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;

    // Starts the program with a hidden window. The error holds the system's message.
    [[nodiscard]] virtual std::expected<std::shared_ptr<ChildProcess>, Error> start(
        const ProcessLaunch& invocation) = 0;
};

// The launcher of the operating system the program was built for.
[[nodiscard]] std::unique_ptr<ProcessLauncher> systemProcessLauncher();

}  // namespace quorvane
