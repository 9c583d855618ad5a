// The command line of quorvane-sim when it serves the program's page.

#include <gtest/gtest.h>

#include "sim/interactive_options.hpp"

namespace quorvane::sim {
namespace {

using Args = std::vector<std::string_view>;

// Checks how parseInteractiveArgs turns a list of arguments into options, or into an error text
// that begins with the cause. It covers the values that hold without arguments, the two ways to
// write a value ("--number=1" and "--number 1") and the combinations that are refused.
TEST(SimInteractiveArgs, DefaultsToTheStandardScenarioAndWaitsForTheUser) {
    const auto parsed = parseInteractiveArgs({});
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->scenario, *parseScenario(kDefaultScenario));
    EXPECT_EQ(parsed->number, std::nullopt);
    EXPECT_EQ(parsed->data, std::nullopt);
    EXPECT_FALSE(parsed->start);
    EXPECT_EQ(parsed->at, std::nullopt);
    EXPECT_FALSE(parsed->exitWhenDone);
}

TEST(SimInteractiveArgs, ReadsEveryOptionInAnyOrderAndEitherForm) {
    const auto parsed =
        parseInteractiveArgs({"--exit-when-done", "--number=03-1234-5678", "--scenario",
                              "ring:1+answer", "--start", "--data", "/tmp/x"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->scenario, *parseScenario("ring:1+answer"));
    // The number is kept as typed, hyphens included; the parser does not reduce it to digits.
    EXPECT_EQ(parsed->number, "03-1234-5678");
    EXPECT_EQ(parsed->data, std::filesystem::path("/tmp/x"));
    EXPECT_TRUE(parsed->start);
    EXPECT_TRUE(parsed->exitWhenDone);
    // Parsed on its own, since --at next to the --start above would be refused.
    EXPECT_EQ(parseInteractiveArgs({"--at=07:30"})->at, "07:30");
    // An empty number is a number the user may set on the page.
    EXPECT_EQ(parseInteractiveArgs({"--number="})->number, "");
}

TEST(SimInteractiveArgs, RefusesWhatIsUnknownRepeatedOrMalformed) {
    // Pairs an argument list with the beginning of its error. An option repeated in its other form
    // still counts as given twice.
    const struct {
        Args args;
        std::string_view says;
    } cases[] = {
        {{"--speed", "2"}, "unknown argument --speed"},
        {{"busy"}, "unknown argument busy"},
        {{"--start", "--start"}, "--start is given twice"},
        {{"--number", "1", "--number=2"}, "--number is given twice"},
        {{"--start=yes"}, "--start takes no value"},
        {{"--scenario"}, "--scenario needs a value"},
        {{"--data="}, "--data needs a folder"},
        {{"--scenario", "ring:x"}, "--scenario: "},
        {{"--at", "7:30"}, "--at must be HH:MM or HH:MM:SS"},
        {{"--start", "--at", "07:30"}, "--start and --at exclude each other"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseInteractiveArgs(c.args);
        ASSERT_FALSE(parsed.has_value()) << c.says;
        // Only the beginning is compared, because some texts go on: after "--scenario: " comes the
        // reason why the scenario was refused.
        EXPECT_TRUE(parsed.error().starts_with(c.says)) << parsed.error();
    }
}

}  // namespace
}  // namespace quorvane::sim
