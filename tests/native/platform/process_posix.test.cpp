/*
 * Runs real child processes through the system launcher and checks what passes between them and
 * the parent: arguments, lines in both directions, exit codes and start errors. Small shell
 * scripts play the child, and LineReader turns the bytes read from it into lines.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/helper/line_reader.hpp"
#include "platform/process.hpp"

namespace quorvane {
namespace {

// Reads until the child's output ends, so a child that keeps its output open would block this. The
// lambda refers to child, which must outlive the reader.
std::vector<std::string> readLines(ChildProcess& child) {
    LineReader reader([&child](std::span<char> buffer) { return child.read(buffer); });
    std::vector<std::string> lines;
    while (auto line = reader.next()) {
        lines.push_back(*line);
    }
    return lines;
}

// Returns null after recording a failure, so callers assert the pointer before using it.
std::shared_ptr<ChildProcess> start(const std::string& program, std::vector<std::string> args) {
    auto child = systemProcessLauncher()->start({program, std::move(args)});
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
    return child ? *child : nullptr;
}

TEST(PosixProcess, TheChildReceivesExactlyItsArguments) {
    const std::vector<std::string> args = {"plain",      "two words",          "",  "say \"hi\"",
                                           "trailing\\", "スマートフォン連携", "  "};
    // The shell takes the word after the script as $0; without this "sh", the first argument under
    // test would be missing from "$@".
    std::vector<std::string> full = {"-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done",
                                     "sh"};
    full.insert(full.end(), args.begin(), args.end());
    auto child = start("/bin/sh", full);
    ASSERT_TRUE(child);
    std::vector<std::string> expected;
    for (const auto& arg : args) {
        expected.push_back("[" + arg + "]");
    }
    EXPECT_EQ(readLines(*child), expected);
    EXPECT_EQ(child->wait(), 0);
}

TEST(PosixProcess, LinesTravelBothWaysAndStandardErrorIsDiscarded) {
    // A bare name is looked up on the search path.
    auto child = start("sh", {"-c", "echo noise >&2; while read -r l; do echo \"echo:$l\"; done"});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->writeLine("first").has_value());
    ASSERT_TRUE(child->writeLine("電話 😀").has_value());
    LineReader reader([&child](std::span<char> buffer) { return child->read(buffer); });
    EXPECT_EQ(reader.next().value_or("?"), "echo:first");
    EXPECT_EQ(reader.next().value_or("?"), "echo:電話 😀");
    child->kill();
    // A killed child has no exit code and reports -1; later waits repeat that result.
    EXPECT_EQ(child->wait(), -1);
    EXPECT_FALSE(reader.next().has_value());
    child->kill();  // after the end: harmless
    EXPECT_EQ(child->wait(), -1);
}

TEST(PosixProcess, ExitCodeAndWritingToAChildThatHasGone) {
    auto child = start("/bin/sh", {"-c", "exit 7"});
    ASSERT_TRUE(child);
    // Waiting first makes sure that the reading end is gone before the write.
    EXPECT_EQ(child->wait(), 7);
    // Without protection the broken pipe would raise SIGPIPE and end this test program.
    auto written = child->writeLine("anyone there?");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().message.empty());
    sigset_t pending;
    sigpending(&pending);
    // Also rules out a signal that was merely blocked and is still waiting to be delivered.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(PosixProcess, AMissingProgramIsAnError) {
    auto launcher = systemProcessLauncher();
    // One absolute path and one bare name, so both ways of finding a program have to report the
    // error from start().
    for (const char* program : {"/nonexistent/program", "quorvane-no-such-program"}) {
        auto child = launcher->start({program, {}});
        ASSERT_FALSE(child.has_value()) << program;
        EXPECT_FALSE(child.error().message.empty());
    }
}

}  // namespace
}  // namespace quorvane
