// The simulated machine's PowerShell: how it binds the helper script's two parameters from the
// command line, as powershell.exe does, including the arguments it refuses.

#include <gtest/gtest.h>

#include "sim/sim_launcher.hpp"

namespace quorvane::sim {
namespace {

// One command line and its expected outcome. Either procName and titlePart are both set and the
// binding must succeed, or both are null and the error must equal refusal word for word.
struct BindingCase {
    const char* name;
    std::vector<std::string> afterScript;
    const char* procName;  // null: refused
    const char* titlePart;
    const char* refusal = "";
};

// Lets GoogleTest name the case in its messages instead of printing the bytes of the struct.
void PrintTo(const BindingCase& c, std::ostream* os) {
    *os << c.name;
}

class PowerShellBinding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(PowerShellBinding, BindsTheScriptsParametersLikePowerShell) {
    const BindingCase& c = GetParam();
    ProcessLaunch launch{
        .program = "powershell.exe",
        .args = {"-NoLogo", "-NonInteractive", "-File", "C:\\data\\uia_helper.ps1"}};
    // What follows the -File path belongs to the script, so the case's arguments have to come
    // last.
    launch.args.insert(launch.args.end(), c.afterScript.begin(), c.afterScript.end());
    const auto command = helperCommandOf(launch);
    if (c.procName == nullptr) {
        // The streamed message is evaluated only when the assertion fails, which is when command
        // holds a value, so reading titlePart is valid here. The mirrored check below reads
        // error() on the same grounds.
        ASSERT_FALSE(command.has_value()) << command->titlePart;
        EXPECT_EQ(command.error(), c.refusal);
        // The refused cases must not go further, because their null titlePart cannot be compared
        // with a string.
        return;
    }
    ASSERT_TRUE(command.has_value()) << command.error();
    EXPECT_EQ(command->script, "C:\\data\\uia_helper.ps1");
    EXPECT_EQ(command->procName, c.procName);
    EXPECT_EQ(command->titlePart, c.titlePart);
}

// Without arguments the process name defaults to PhoneExperienceHost and the title to empty. Names
// match in any letter case and by prefix, so -Proc is enough for ProcName. A colon ties the value
// to its name: "-TitlePart:" followed by "- メモ帳" binds, whereas the same text by position is taken
// for a parameter called " メモ帳". Two values fill the two positions, so the third of a, b, c is
// refused. The first field becomes the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PowerShellBinding,
    ::testing::Values(
        BindingCase{"ByPosition",
                    {"PhoneExperienceHost", "Phone Link"},
                    "PhoneExperienceHost",
                    "Phone Link"},
        BindingCase{"NoneGiven", {}, "PhoneExperienceHost", ""},
        BindingCase{"NamedWithColonThenValue",
                    {"-ProcName:", "Other", "-TitlePart:", "- メモ帳"},
                    "Other",
                    "- メモ帳"},
        BindingCase{"EmptyValueAfterColon", {"-ProcName:", "P", "-TitlePart:", ""}, "P", ""},
        BindingCase{"NamedWithValueInside", {"-titlepart:-x", "-Proc", "Other"}, "Other", "-x"},
        // A value that looks like a parameter name, given by position, is read as one.
        BindingCase{"DashTitleByPosition",
                    {"PhoneExperienceHost", "- メモ帳"},
                    nullptr,
                    nullptr,
                    "A parameter cannot be found that matches parameter name ' メモ帳'."},
        BindingCase{"DashTitleAfterPlainName",
                    {"-TitlePart", "-Phone"},
                    nullptr,
                    nullptr,
                    "Missing an argument for parameter 'TitlePart'. Specify a parameter of type "
                    "'System.String' and try again."},
        BindingCase{"EnDashIsADashToo",
                    {"PhoneExperienceHost", "\u2013Link"},
                    nullptr,
                    nullptr,
                    "A parameter cannot be found that matches parameter name 'Link'."},
        BindingCase{"OneArgumentTooMany",
                    {"a", "b", "c"},
                    nullptr,
                    nullptr,
                    "A positional parameter cannot be found that accepts argument 'c'."},
        BindingCase{"NameWithoutValue",
                    {"-TitlePart:"},
                    nullptr,
                    nullptr,
                    "Missing an argument for parameter 'TitlePart'. Specify a parameter of type "
                    "'System.String' and try again."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::sim
