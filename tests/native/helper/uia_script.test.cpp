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
#include <regex>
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
        {"point", "Invoke-Point"},
        {"exists", "Invoke-Exists"},
        {"invoke", "Invoke-Invoke"},
        {"settext", "Invoke-SetText"},
        {"list", "Invoke-List"},
        {"pl_state", "Invoke-PLState"},
        {"pl_dial", "Invoke-PLDial"},
        {"pl_callwin", "Invoke-PLCallWin"},
        {"pl_main", "Invoke-PLMain"},
        {"roots", "Invoke-Roots"},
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
                             "PL-Acc", "PL-Type", "Norm", "AidCond", "Get-Reason", "Wait-Display",
                             "Read-Typed", "Get-Doubled"}) {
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

// The text from `open` (an opening brace) to its closing brace, both included; code only.
std::string braced(const std::string& code, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        if (code[i] == '{') {
            ++depth;
        } else if (code[i] == '}' && --depth == 0) {
            return code.substr(open, i + 1 - open);
        }
    }
    ADD_FAILURE() << "unbalanced block at " << open;
    return {};
}

// The body of a function, code only.
std::string functionBody(const std::string& code, const std::string& name) {
    const auto at = code.find("function " + name);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no function " << name;
        return {};
    }
    return braced(code, code.find('{', at));
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The .NET types a piece of code names: [Type] and [Type]::Member, without casts to arrays.
std::vector<std::string> typeLiterals(const std::string& code) {
    std::vector<std::string> types;
    const std::regex literal(R"(\[([A-Za-z_][A-Za-z0-9_.]*)\])");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), literal);
         it != std::sregex_iterator(); ++it) {
        types.push_back((*it)[1]);
    }
    return types;
}

TEST(UiaScript, ARestrictedPowerShellGetsItsReadyLineBeforeAnythingItRefuses) {
    // A restricted PowerShell compiles no C# and names only a short list of types; the language
    // mode must be known before the first of them, or the script ends without a ready line.
    const std::string ps = splitScript(scriptFile()).powershell;
    const std::string code = codeOnly(ps);
    const auto check = code.find("if ($languageMode -ne '') {");
    ASSERT_NE(check, std::string::npos);
    const std::string before = code.substr(0, check);
    EXPECT_EQ(before.find("Add-Type"), std::string::npos);
    for (const std::string& type : typeLiterals(before)) {
        EXPECT_EQ(type, "string") << "named before the language mode is known";
    }
    EXPECT_NE(before.find("$languageMode = [string]$ExecutionContext.SessionState.LanguageMode"),
              std::string::npos);

    // The block answers in the restricted language only; what might be refused there (reading
    // standard input through Console) sits in a try, after the ready line.
    const std::string block = braced(code, code.find('{', check));
    const auto attempt = block.find("try {");
    ASSERT_NE(attempt, std::string::npos);
    const std::string guarded = braced(block, block.find('{', attempt));
    std::string outside = block;
    outside.erase(attempt, guarded.size() + 4);
    for (const std::string& type : typeLiterals(outside)) {
        EXPECT_EQ(type, "string") << "not allowed in a restricted PowerShell";
    }
    EXPECT_NE(outside.find("exit 0"), std::string::npos);

    const auto rawStart = ps.find("if ($languageMode -ne 'FullLanguage') {");
    const std::string raw = ps.substr(rawStart, ps.find("exit 0", rawStart) - rawStart);
    const auto ready = raw.find(R"('{"ok":true,"ready":true,)");
    ASSERT_NE(ready, std::string::npos);
    EXPECT_LT(ready, raw.find("try {"));
    EXPECT_NE(raw.find(R"("lang":"' + $languageMode + '"})"), std::string::npos);
}

TEST(UiaScript, OffScreenRulesOutAnElementOnlyInAWindowThatIsNotMinimised) {
    // UI Automation reports every element of a minimised window as off screen, and the call
    // window is minimised after each dial: its hang-up button must still be found.
    const std::string findEl = functionBody(codeOnly(scriptFile()), "Find-El");
    EXPECT_NE(findEl.find("$iconic = [bool]$Native::IsIconic($root.Handle)"), std::string::npos);
    ASSERT_EQ(count(findEl, "IsOffscreen"), 1u);
    EXPECT_NE(findEl.find("if ($current.IsOffscreen -and -not $iconic) { continue }"),
              std::string::npos);
}

TEST(UiaScript, AnElementIsDescribedBeforeItIsOperated) {
    // Pressing may close the element's window; reading it afterwards would throw.
    const std::string code = codeOnly(scriptFile());
    for (const char* name : {"Invoke-Invoke", "Invoke-SetText"}) {
        const std::string body = functionBody(code, name);
        std::size_t firstAction = std::string::npos;
        for (const char* action : {".Invoke()", ".Toggle()", ".Select()", ".SetValue("}) {
            firstAction = std::min(firstAction, body.find(action));
        }
        ASSERT_NE(firstAction, std::string::npos) << name;
        const auto described = body.find("$el = Info $element");
        EXPECT_LT(described, firstAction) << name;
        EXPECT_EQ(body.find("Info", firstAction), std::string::npos) << name;
    }
}

TEST(UiaScript, AFailureWhileTheDialChecksTheNumberStillClearsTheDisplay) {
    const std::string body = functionBody(codeOnly(scriptFile()), "Invoke-PLDial");
    const auto typing = body.find("PL-Type $site $digits");
    ASSERT_NE(typing, std::string::npos);
    const auto attempt = body.rfind("try {", typing);
    ASSERT_NE(attempt, std::string::npos);
    const auto opened = body.find('{', attempt);
    const std::string tried = braced(body, opened);
    EXPECT_NE(tried.find("Read-Typed $main $digits"), std::string::npos);
    const auto after = opened + tried.size();
    const auto handler = body.find("catch {", after);
    ASSERT_NE(handler, std::string::npos);
    EXPECT_EQ(body.substr(after, handler - after).find_first_not_of(" \n"), std::string::npos);
    const std::string caught = braced(body, body.find('{', handler));
    EXPECT_NE(caught.find("Clear-Display $site"), std::string::npos);
    EXPECT_NE(caught.find("throw"), std::string::npos);  // the failure is still answered
}

TEST(UiaScript, EachRequestListsTheWindowsOnceAndSearchesEachOnce) {
    const std::string code = codeOnly(splitScript(scriptFile()).powershell);
    // The desktop is listed in one place, which keeps its list; so are the process ids. The list
    // comes from the native class (no message to any window); UI Automation is asked only about
    // the windows that match, and never lists the desktop.
    EXPECT_EQ(count(code, "TopWindows()"), 1u);
    EXPECT_NE(functionBody(code, "Get-TopWindows").find("$Native::TopWindows()"),
              std::string::npos);
    EXPECT_EQ(count(code, "RootElement.Find"), 0u);
    EXPECT_EQ(count(code, "FromHandle"), 1u);
    EXPECT_NE(functionBody(code, "Find-Roots").find("$AE::FromHandle($top.Handle)"),
              std::string::npos);
    const std::string findRoots = functionBody(code, "Find-Roots");
    EXPECT_LT(findRoots.find("if (-not $mine) { continue }"), findRoots.find("FromHandle"));
    EXPECT_EQ(count(code, "Get-Process"), count(functionBody(code, "Find-Roots"), "Get-Process"));
    EXPECT_EQ(count(code, "Find-Roots"), 2u);  // its definition and the caching Get-Roots
    EXPECT_NE(functionBody(code, "Get-Roots").find("$script:rootsFor[$key] = Find-Roots $extra"),
              std::string::npos);
    // The lists belong to one request.
    const std::string loop = code.substr(code.rfind("while ($true) {"));
    const auto reset = loop.find("Reset-RequestLists");
    EXPECT_NE(reset, std::string::npos);
    EXPECT_LT(reset, loop.find("ConvertFrom-Json -InputObject $line"));
    // Phone Link's commands reach its windows through the one search per window.
    for (const char* name :
         {"PL-Main", "PL-CallWin", "Invoke-PLState", "Invoke-PLDial", "Invoke-PLCallWin"}) {
        const std::string body = functionBody(code, name);
        for (const char* search : {"Get-Roots", "Find-Aid", "FindFirst", "$Descendants"}) {
            EXPECT_EQ(body.find(search), std::string::npos) << name << " uses " << search;
        }
    }
}

TEST(UiaScript, TheNativeClassAndItsCacheFileCarryAHashOfItsSource) {
    const Parts parts = splitScript(scriptFile());
    const std::string code = codeOnly(parts.powershell);
    // The hash is taken of the whole C# source, and names both the namespace and the file.
    EXPECT_NE(parts.powershell.find("$digest = $sha.ComputeHash([System.Text.Encoding]::UTF8."
                                    "GetBytes($nativeSource))"),
              std::string::npos);
    EXPECT_NE(parts.powershell.find("$nativeNamespace = 'QuorvaneNative' + $nativeHash"),
              std::string::npos);
    EXPECT_NE(parts.powershell.find("$nativeTypeName = $nativeNamespace + '.QuorvaneNative'"),
              std::string::npos);
    EXPECT_NE(
        parts.powershell.find(
            "$nativeDll = Join-Path $PSScriptRoot ('quorvane_native_' + $nativeHash + '.dll')"),
        std::string::npos);
    // The source's one namespace is the placeholder that the hashed name replaces, and the class
    // keeps its name.
    EXPECT_NE(parts.powershell.find("$nativeCode = $nativeSource.Replace('namespace "
                                    "QuorvaneNativeSource', 'namespace ' + $nativeNamespace)"),
              std::string::npos);
    EXPECT_EQ(count(parts.csharp, "namespace "), 1u);
    EXPECT_NE(parts.csharp.find("namespace QuorvaneNativeSource\n"), std::string::npos);
    EXPECT_NE(parts.csharp.find("public static class QuorvaneNative\n"), std::string::npos);
    // What is compiled is the renamed source, never the placeholder.
    EXPECT_EQ(count(code, "-TypeDefinition $nativeSource"), 0u);
    EXPECT_EQ(count(code, "-TypeDefinition $nativeCode"), 2u);
    EXPECT_EQ(code.find("_v3"), std::string::npos);
}

TEST(UiaScript, AFailedStartStillWritesAReadyLineWithTheReason) {
    const std::string code = codeOnly(splitScript(scriptFile()).powershell);
    const auto startup = code.find("$startError = ''");
    ASSERT_NE(startup, std::string::npos);
    const auto opened = code.find('{', code.find("try {", startup));
    const std::string tried = braced(code, opened);
    // Everything that can fail at start-up is inside the one try.
    for (const char* step : {"Add-Type -AssemblyName", "LoadFrom($nativeDll)", "-OutputAssembly",
                             "SetPerMonitorDpiAware()", "RootElement.Current"}) {
        EXPECT_NE(tried.find(step), std::string::npos) << step;
    }
    EXPECT_EQ(count(code, "Add-Type"), count(tried, "Add-Type"));
    const std::string rest = code.substr(opened + tried.size());
    EXPECT_TRUE(rest.find_first_not_of(" \n") == rest.find("catch {"));
    EXPECT_NE(braced(rest, rest.find('{')).find("$startError = Get-Reason $_.Exception"),
              std::string::npos);
    const auto failed = rest.find("if ($startError -ne '') {");
    ASSERT_NE(failed, std::string::npos);
    const std::string answer = braced(rest, rest.find('{', failed));
    EXPECT_NE(answer.find("ready = $false"), std::string::npos);
    EXPECT_NE(answer.find("error = $startError"), std::string::npos);
    // The ready line of a good start reports the awareness call's result.
    EXPECT_NE(rest.find("dpi    = $dpi"), std::string::npos);
}

TEST(UiaScript, TakesItsTwoArgumentsByTheNamesTheProgramGives) {
    // The program passes them as -ProcName: and -TitlePart: (see the helper client's tests).
    const std::string ps = splitScript(scriptFile()).powershell;
    const auto params = ps.find("param(");
    ASSERT_NE(params, std::string::npos);
    const std::string block = ps.substr(params, ps.find(")\n", params) - params);
    const auto proc = block.find("[string]$ProcName = 'PhoneExperienceHost'");
    const auto title = block.find("[string]$TitlePart = ''");
    ASSERT_NE(proc, std::string::npos);
    ASSERT_NE(title, std::string::npos);
    EXPECT_LT(proc, title);
}

bool runs(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TEST(UiaScript, TheNativeClassCompilesAsCSharp5AndPostsTheIntendedMessages) {
    if (!fs::exists("/usr/bin/mcs") || !fs::exists("/usr/bin/mono")) {
        GTEST_SKIP() << "Mono's C# compiler is not installed (scripts/deps installs mono-mcs)";
    }
    const fs::path dir =
        fs::temp_directory_path() / ("quorvane-native-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "QuorvaneNative.cs") << splitScript(scriptFile()).csharp;

    // Warnings are errors, as they are for PowerShell's Add-Type.
    const std::string log = (dir / "log.txt").string();
    ASSERT_TRUE(runs("mcs -langversion:5 -warnaserror+ -target:library -out:" +
                     (dir / "quorvane_native.dll").string() + " " +
                     (dir / "QuorvaneNative.cs").string() + " >" + log + " 2>&1"))
        << readFile(log);
    ASSERT_TRUE(runs("mcs -langversion:5 -r:" + (dir / "quorvane_native.dll").string() +
                     " -out:" + (dir / "check.exe").string() +
                     " " QUORVANE_SOURCE_DIR "/tests/native/helper/quorvane_native_check.cs >" +
                     log + " 2>&1"))
        << readFile(log);

    const std::string map =
        "<configuration><dllmap dll=\"user32.dll\" target=\"" QUORVANE_BINARY_DIR
        "/tests/libfake_user32.so\"/><dllmap dll=\"kernel32.dll\" target=\"" QUORVANE_BINARY_DIR
        "/tests/libfake_user32.so\"/></configuration>\n";
    std::ofstream(dir / "quorvane_native.dll.config") << map;
    std::ofstream(dir / "check.exe.config") << map;
    const std::string out = (dir / "out.txt").string();
    ASSERT_TRUE(runs("mono " + (dir / "check.exe").string() + " >" + out + " 2>" + log))
        << readFile(log) << readFile(out);

    EXPECT_EQ(readFile(out),
              "post 77 0x100 53 0x1\n"  // a key: down and up, never its character as well
              "post 77 0x101 53 0xc0000001\n"
              "post 77 0x102 53 0x1\n"  // a character: the character message alone
              "visit 10\n"
              "visit 11\n"
              "first 11\n"  // stops at the first match
              "visit 10\n"
              "visit 11\n"
              "visit 12\n"
              "none 0\n"                  // the class name must match exactly
              "top 20 1020 Phone Link\n"  // visible windows only, with process and title
              "top 22 1022 Browser\n"
              "forward 50 direct\n"  // in front already: nothing to ask
              "foreground 70\n"
              "forward 70 direct\n"
              "foreground 71\n"  // refused, then let through after Alt
              "input 2 of 40 bytes\n"
              "  type 1 key 0x12 down\n"
              "  type 1 key 0x12 up\n"
              "foreground 71\n"
              "forward 71 alt\n"
              "foreground 72\n"  // let through only with the front thread's input attached
              "input 2 of 40 bytes\n"
              "  type 1 key 0x12 down\n"
              "  type 1 key 0x12 up\n"
              "foreground 72\n"
              "attach 400 500 1\n"
              "foreground 72\n"
              "attach 400 500 0\n"
              "forward 72 attach\n"
              "foreground 73\n"  // never let through: said so, and the input let go
              "input 2 of 40 bytes\n"
              "  type 1 key 0x12 down\n"
              "  type 1 key 0x12 up\n"
              "foreground 73\n"
              "attach 400 500 1\n"
              "foreground 73\n"
              "attach 400 500 0\n"
              "forward 73 refused\n"
              "dpi -4\n"  // per-monitor aware v2, refused as set before
              "awareness already\n");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace quorvane
