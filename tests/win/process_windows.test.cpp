// The Windows process launcher, run under Wine with a real child (helper/process_test_child).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/helper/line_reader.hpp"
#include "platform/process.hpp"

namespace quorvane {
namespace {

// The child program sits beside the test program. Its path is handed over as UTF-8 bytes, copied
// from u8string because that yields char8_t elements.
std::string childPath() {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    const auto path =
        std::filesystem::path(std::wstring(own, length)).parent_path() / L"process_test_child.exe";
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Both members are null when the launch failed, so tests assert on child before touching lines.
struct Started {
    std::shared_ptr<ChildProcess> child;
    std::unique_ptr<LineReader> lines;
};

// Launches the test child and wraps its output in a line reader. The reader's callback holds its
// own shared pointer to the process, so reading stays valid however long the reader is kept. A
// failed launch is reported here and gives back an empty Started.
Started start(std::vector<std::string> args) {
    auto child = systemProcessLauncher()->start({childPath(), std::move(args)});
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
    if (!child) {
        return {};
    }
    auto process = *child;
    auto lines = std::make_unique<LineReader>(
        [process](std::span<char> buffer) { return process->read(buffer); });
    return {process, std::move(lines)};
}

TEST(WindowsProcess, TheChildReceivesExactlyItsArgumentsWithAHiddenWindow) {
    const std::vector<std::string> args = {"-File",
                                           "C:\\Users\\名前 の\\AppData\\uia_helper.ps1",
                                           "PhoneExperienceHost",
                                           "",
                                           "スマートフォン連携",
                                           "two words",
                                           "say \"hi\"",
                                           "trailing\\",
                                           "trailing space\\",
                                           "\\\\server\\share\\",
                                           "\"",
                                           "\\\"",
                                           "😀 outside the basic plane",
                                           ""};
    auto started = start(args);
    ASSERT_TRUE(started.child);
    auto first = started.lines->next();
    ASSERT_TRUE(first.has_value());
    const auto report = nlohmann::json::parse(*first);
    // The report carries two lists of the arguments, under separate keys, and both must match what
    // was sent in order and number.
    EXPECT_EQ(report["crt"].get<std::vector<std::string>>(), args);
    EXPECT_EQ(report["shell"].get<std::vector<std::string>>(), args);
    EXPECT_EQ(report["showWindow"], SW_HIDE);
    started.child->kill();
    started.child->wait();
}

TEST(WindowsProcess, LinesTravelBothWaysAndStandardErrorIsDiscarded) {
    auto started = start({});
    ASSERT_TRUE(started.child);
    // The child's report comes before its replies; left unread, it would be taken for the first
    // echo.
    ASSERT_TRUE(started.lines->next().has_value());  // the report
    ASSERT_TRUE(started.child->writeLine("first").has_value());
    ASSERT_TRUE(started.child->writeLine("電話 😀").has_value());
    EXPECT_EQ(started.lines->next().value_or("?"), "echo:first");
    EXPECT_EQ(started.lines->next().value_or("?"), "echo:電話 😀");
    ASSERT_TRUE(started.child->writeLine("exit 7").has_value());
    // wait hands back the child's own exit code, and once the child is gone the reader gives no
    // further line.
    EXPECT_EQ(started.child->wait(), 7);
    EXPECT_FALSE(started.lines->next().has_value());
}

TEST(WindowsProcess, AHangingChildIsKilledAndReaped) {
    auto started = start({});
    ASSERT_TRUE(started.child);
    ASSERT_TRUE(started.lines->next().has_value());
    ASSERT_TRUE(started.child->writeLine("hang").has_value());
    // The child has been told to hang, so only the kill can end it; the exit code seen afterwards
    // is 1, not one the child chose.
    started.child->kill();
    EXPECT_EQ(started.child->wait(), 1);
    // The output ends with the child, and its input is gone.
    EXPECT_FALSE(started.lines->next().has_value());
    EXPECT_FALSE(started.child->writeLine("anyone there?").has_value());
    started.child->kill();  // after the end: harmless
}

TEST(WindowsProcess, AMissingProgramIsAnError) {
    auto launcher = systemProcessLauncher();
    // One name is a full path and the other a bare file name, so both ways of locating a program
    // are seen to fail with a message.
    for (const char* program : {"C:\\nonexistent\\program.exe", "quorvane-no-such-program.exe"}) {
        auto child = launcher->start({program, {}});
        ASSERT_FALSE(child.has_value()) << program;
        EXPECT_FALSE(child.error().message.empty());
    }
}

}  // namespace
}  // namespace quorvane
