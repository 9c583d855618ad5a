/*
 * Checks how arguments are quoted for a Windows command line, first against a table of exact
 * strings, then by a round trip. The round trip joins awkward arguments into one line and takes it
 * apart again with a splitter written here. That splitter follows the rules of the receiving side,
 * so it shares no code with the quoting it checks.
 */
#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

// Splits the arguments after the program the way the Microsoft C runtime does (2008 rules):
// 2n backslashes before a quote give n and the quote toggles quoting, 2n+1 give n and a literal
// quote, other backslashes are literal, and a doubled quote inside quotes is a literal quote.
std::vector<std::string> splitArguments(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    // The program: a quoted first word, copied without escapes.
    if (i < line.size() && line[i] == '"') {
        // i moves just past the closing quote. Without one the whole line is the program; npos
        // must be caught first, since npos + 1 would wrap to 0.
        i = line.find('"', 1);
        i = i == std::string::npos ? line.size() : i + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
    }
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        // Checked after the blanks are skipped, so trailing blanks do not yield an empty argument.
        if (i == line.size()) {
            return args;
        }
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // A run of backslashes has to be counted whole, because its meaning depends on whether
            // a quote follows.
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote, for example, give one backslash and a literal
                // quote; two and a quote give one backslash and toggle quoting.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    // The toggling quote itself adds nothing to arg, so a bare pair of quotes
                    // leaves it empty and it is still stored below.
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    arg += line[i];
                    ++i;
                }
            }
        }
        args.push_back(arg);
    }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string arg;
        std::string quoted;
    };
    // Backslashes are doubled only in front of a quote, including the closing one: the folder
    // ending in a backslash would otherwise escape its own closing quote. An empty argument needs
    // quotes or it would vanish.
    const std::vector<Case> cases = {
        {"-NoLogo", "-NoLogo"},
        {"C:\\dir\\file.ps1", "C:\\dir\\file.ps1"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\My Folder\\", "\"C:\\My Folder\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"back\\slash", "back\\slash"},
        {"スマートフォン連携", "スマートフォン連携"},
        {"スマートフォン 連携", "\"スマートフォン 連携\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;
    }
}

TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
    const std::vector<std::string> args = {
        "-File",
        "C:\\Users\\名前 の\\AppData\\Roaming\\Quorvane\\uia_helper.ps1",
        "PhoneExperienceHost",
        "",
        "a \"quoted\" word",
        "trailing\\",
        "trailing space\\",
        "\\\\server\\share\\",
        "\"",
        "\\\"",
        "x\\\\",
        "  ",
        "end"};
    const std::string line = windowsCommandLine("C:\\Windows\\powershell.exe", args);
    // The program is quoted even without a blank in its path, while -File stays bare.
    EXPECT_TRUE(line.starts_with("\"C:\\Windows\\powershell.exe\" -File "));
    EXPECT_EQ(splitArguments(line), args);
}

}  // namespace
}  // namespace quorvane
