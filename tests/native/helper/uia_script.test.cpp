// The helper script cannot run here (no PowerShell). What can be checked is checked: the embedded
// bytes, the file's form, that it speaks every command and error code of the protocol, that its
// PowerShell part uses no syntax newer than 5.1 and is balanced, and that its C# class compiles as
// C# 5 and behaves as intended when Mono runs it against a stand-in user32.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/helper/uia_script.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string& scriptFile() {
    static const std::string text = readFile(QUORVANE_SOURCE_DIR "/src/helper/uia_helper.ps1");
    return text;
}

// The script split at its one C# here-string.
struct Parts {
    std::string powershell;
    std::string csharp;
};

Parts splitScript(const std::string& script) {
    const std::string open = "$nativeSource = @'\n";
    const std::string close = "\n'@\n";
    const auto start = script.find(open);
    const auto end = start == std::string::npos ? start : script.find(close, start);
    if (end == std::string::npos) {
        ADD_FAILURE() << "no C# here-string";
        return {script, {}};
    }
    const auto body = start + open.size();
    return {script.substr(0, start) + script.substr(end + close.size()),
            script.substr(body, end + 1 - body)};
}

TEST(UiaScript, TheProgramCarriesTheFileByteForByte) {
    ASSERT_FALSE(scriptFile().empty());
    EXPECT_EQ(uiaHelperScript(), scriptFile());
}

TEST(UiaScript, IsPureASCIIWithLFLineEndsAndNamesItself) {
    const std::string& script = scriptFile();
    EXPECT_TRUE(std::all_of(script.begin(), script.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_TRUE(script.ends_with("\n"));
    EXPECT_TRUE(script.starts_with("# Quorvane UI Automation helper (Windows PowerShell 5.1)\n"));
}

TEST(UiaScript, AnswersEveryCommandAndErrorCodeOfTheProtocol) {
    const std::string ps = splitScript(scriptFile()).powershell;
    const auto dispatch = ps.find("switch -CaseSensitive -Exact (Get-Str $req 'cmd')");
    ASSERT_NE(dispatch, std::string::npos);
    const std::string table = ps.substr(dispatch, ps.find("default", dispatch) - dispatch);
    struct Command {
        std::string name;
        std::string handler;  // empty: answered in the dispatch itself
    };
    const std::vector<Command> commands = {
        {"ping", ""},
        {"point", "Do-Point"},
        {"exists", "Do-Exists"},
        {"invoke", "Do-Invoke"},
        {"settext", "Do-SetText"},
        {"list", "Do-List"},
        {"pl_state", "Do-PLState"},
        {"pl_dial", "Do-PLDial"},
        {"pl_callwin", "Do-PLCallWin"},
        {"pl_main", "Do-PLMain"},
        {"roots", "Do-Roots"},
    };
    for (const auto& command : commands) {
        const auto label = table.find("'" + command.name + "'");
        EXPECT_NE(label, std::string::npos) << command.name;
        if (!command.handler.empty()) {
            EXPECT_NE(table.find(command.handler + " $req", label), std::string::npos)
                << command.name;
            EXPECT_NE(ps.find("function " + command.handler + "($req)"), std::string::npos)
                << command.handler;
        }
    }
    for (const char* code :
         {"no element", "notfound", "nopattern", "novalue", "nonumber", "nowindow", "incall",
          "nosite", "mismatch", "nocallwindow", "unknown command"}) {
        EXPECT_NE(ps.find(std::string("error = '") + code + "'"), std::string::npos) << code;
    }
    for (const char* name : {"Get-Roots", "Info", "Find-El", "Send", "Esc", "PL-Main", "PL-CallWin",
                             "PL-Acc", "PL-Type", "Norm", "AidCond"}) {
        EXPECT_NE(ps.find(std::string("function ") + name), std::string::npos) << name;
    }
}

// Removes comments and string contents, so that only code is left to inspect.
std::string codeOnly(const std::string& ps) {
    std::string code;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const char c = ps[i];
        if (c == '#') {
            while (i < ps.size() && ps[i] != '\n') {
                ++i;
            }
            code += '\n';
        } else if (c == '\'') {
            // '' inside a single-quoted string is a quote.
            for (++i; i < ps.size(); ++i) {
                if (ps[i] == '\'' && i + 1 < ps.size() && ps[i + 1] == '\'') {
                    ++i;
                } else if (ps[i] == '\'') {
                    break;
                }
            }
            code += "''";
        } else if (c == '"') {
            for (++i; i < ps.size() && ps[i] != '"'; ++i) {
                if (ps[i] == '`') {
                    ++i;
                }
            }
            code += "\"\"";
        } else {
            code += c;
        }
    }
    return code;
}

TEST(UiaScript, UsesNoSyntaxNewerThanPowerShell51AndIsBalanced) {
    const std::string code = codeOnly(splitScript(scriptFile()).powershell);
    for (const char* newer : {"??", "?.", "?[", "&&", "||", "-Parallel", "`u{", "clean {",
                              "-AsHashtable", "-EscapeHandling", "Join-String", "Test-Json"}) {
        EXPECT_EQ(code.find(newer), std::string::npos) << newer;
    }
    std::string stack;
    for (const char c : code) {
        if (c == '(' || c == '{' || c == '[') {
            stack += c;
        } else if (c == ')' || c == '}' || c == ']') {
            const char open = c == ')' ? '(' : c == '}' ? '{' : '[';
            ASSERT_FALSE(stack.empty()) << "unmatched " << c;
            ASSERT_EQ(stack.back(), open) << "mismatched " << c;
            stack.pop_back();
        }
    }
    EXPECT_TRUE(stack.empty()) << "unclosed " << stack;
    // Console output other than through Send would corrupt the protocol.
    for (const char* output : {"Write-Host", "Write-Output", "Write-Warning", "Out-Host"}) {
        EXPECT_EQ(code.find(output), std::string::npos) << output;
    }
}

bool runs(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TEST(UiaScript, TheNativeClassCompilesAsCSharp5AndPostsTheIntendedMessages) {
    if (!fs::exists("/usr/bin/mcs") || !fs::exists("/usr/bin/mono")) {
        GTEST_SKIP() << "Mono's C# compiler is not installed (scripts/deps installs mono-mcs)";
    }
    const fs::path dir =
        fs::temp_directory_path() / ("quorvane-tavo-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "TavoNative.cs") << splitScript(scriptFile()).csharp;

    // Warnings are errors, as they are for PowerShell's Add-Type.
    const std::string log = (dir / "log.txt").string();
    ASSERT_TRUE(runs(
        "mcs -langversion:5 -warnaserror+ -target:library -out:" + (dir / "tavo.dll").string() +
        " " + (dir / "TavoNative.cs").string() + " >" + log + " 2>&1"))
        << readFile(log);
    ASSERT_TRUE(runs("mcs -langversion:5 -r:" + (dir / "tavo.dll").string() +
                     " -out:" + (dir / "check.exe").string() +
                     " " QUORVANE_SOURCE_DIR "/tests/native/helper/tavo_native_check.cs >" + log +
                     " 2>&1"))
        << readFile(log);

    const std::string map =
        "<configuration><dllmap dll=\"user32.dll\" target=\"" QUORVANE_BINARY_DIR
        "/tests/libfake_user32.so\"/></configuration>\n";
    std::ofstream(dir / "tavo.dll.config") << map;
    std::ofstream(dir / "check.exe.config") << map;
    const std::string out = (dir / "out.txt").string();
    ASSERT_TRUE(runs("mono " + (dir / "check.exe").string() + " >" + out + " 2>" + log))
        << readFile(log) << readFile(out);

    EXPECT_EQ(readFile(out),
              "post 77 0x100 53 0x1\n"  // '5': key down, character, key up
              "post 77 0x102 53 0x1\n"
              "post 77 0x101 53 0xc0000001\n"
              "post 77 0x100 8 0x1\n"  // Backspace: no character message
              "post 77 0x101 8 0xc0000001\n"
              "post 77 0x102 35 0x1\n"  // '#': the character message alone
              "visit 10\n"
              "visit 11\n"
              "first 11\n"  // stops at the first match
              "visit 10\n"
              "visit 11\n"
              "visit 12\n"
              "none 0\n");  // the class name must match exactly
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace quorvane
