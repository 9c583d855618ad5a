// The scenario list of the simulated line: every step it knows, what it refuses, and which step
// each call gets.

#include <gtest/gtest.h>

#include "sim/scenario.hpp"

namespace quorvane::sim {
namespace {

using Kind = LineStep::Kind;

TEST(SimScenario, ReadsEveryStepAndWritesItBackTheSameWay) {
    // Each text is in the exact form that describe() writes, since it is compared after the round
    // trip. Two kinds are not plain from their text: "ring:3+chime" and "music:600" both parse as
    // close. The counts 100 and 600 are the highest accepted, as 101 and 601 are refused further
    // down.
    const struct {
        const char* text;
        LineStep step;
    } cases[] = {
        {"busy", {Kind::busy, 0}},
        {"announcement", {Kind::announcement, 0}},
        {"ring:2+announcement", {Kind::announcement, 2}},
        {"tone", {Kind::tone, 0}},
        {"ring", {Kind::ring, 0}},
        {"ring:3+answer", {Kind::answer, 3}},
        {"ring:1+close", {Kind::close, 1}},
        {"silence", {Kind::silence, 0}},
        {"ring:100+answer", {Kind::answer, 100}},
        {"ring:3+chime", {.kind = Kind::close, .rings = 3, .chime = true}},
        {"music:8+answer", {.kind = Kind::answer, .musicSec = 8}},
        {"music:600", {.kind = Kind::close, .musicSec = 600}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseScenario(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        // A text without a semicolon gives one list, here holding a single step.
        ASSERT_EQ(parsed->numbers, (std::vector<std::vector<LineStep>>{{c.step}})) << c.text;
        EXPECT_EQ(describe(c.step), c.text);
    }
}

TEST(SimScenario, KeepsTheOrderAndToleratesSpacesAroundSteps) {
    // Spaces are allowed before and after a step, and repeated steps are kept: the two busy
    // entries stay two separate calls.
    const auto parsed = parseScenario(" busy , busy,announcement ,ring:2+answer");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->numbers.size(), 1u);
    EXPECT_EQ(parsed->numbers[0],
              (std::vector<LineStep>{
                  {Kind::busy, 0}, {Kind::busy, 0}, {Kind::announcement, 0}, {Kind::answer, 2}}));
    // The built-in scenario goes through the same parser, so a change to the grammar must keep it
    // readable.
    EXPECT_TRUE(parseScenario(kDefaultScenario).has_value());
}

TEST(SimScenario, RefusesWhatItCannotPlayAndNamesTheStep) {
    // The refused texts fall into groups: empty steps or empty lists, wrong letter case, counts
    // that are not whole numbers from 1 to 100 for rings or 1 to 600 for music, endings that are
    // unknown or missing, and answer or close standing alone. "music:8+close" is refused although
    // plain "music:8" already means close, which leaves one spelling for each step. "busy;hum"
    // shows that lists after the first are checked as well.
    for (const char* bad : {"",
                            ",",
                            "busy,",
                            ",busy",
                            "busy,,tone",
                            "Busy",
                            "ring:",
                            "ring:2",
                            "ring:0+answer",
                            "ring:101+answer",
                            "ring:-1+answer",
                            "ring:x+answer",
                            "ring:2+hangup",
                            "ring:2+",
                            "ring:1.5+answer",
                            "answer",
                            "close",
                            "ring:2+answer+close",
                            "ring:0+chime",
                            "music",
                            "music:",
                            "music:0+answer",
                            "music:601",
                            "music:2.5",
                            "music:8+close",
                            "music:8+",
                            "voice:もしもし",
                            ";",
                            "busy;",
                            ";busy",
                            "busy;;tone",
                            "busy;hum"}) {
        const auto parsed = parseScenario(bad);
        EXPECT_FALSE(parsed.has_value()) << bad;
    }
    const auto unknown = parseScenario("busy,hum");
    ASSERT_FALSE(unknown.has_value());
    // The message must quote the faulty step, so that it can be found in a long list.
    EXPECT_NE(unknown.error().find("\"hum\""), std::string::npos) << unknown.error();
}

TEST(SimScenario, EachCallTakesTheNextStepOfItsNumbersListAndTheLastOneRepeats) {
    const auto one = parseScenario("busy,tone,ring:2+answer");
    ASSERT_TRUE(one.has_value());
    // Both indexes count from zero. A call index past the end stays on the last step: call 50 of a
    // list of three gives index 2, answer. With a single list, number 4 uses that same list, so
    // its call 1 is tone.
    const struct {
        std::size_t number, call;
        Kind kind;
    } oneList[] = {
        {0, 0, Kind::busy},    {0, 1, Kind::tone}, {0, 2, Kind::answer},
        {0, 50, Kind::answer}, {1, 0, Kind::busy},  // a second number starts the same list from its
                                                    // beginning
        {4, 1, Kind::tone},
    };
    for (const auto& c : oneList) {
        EXPECT_EQ(one->stepForCall(c.number, c.call).kind, c.kind) << c.number << "/" << c.call;
    }

    // A semicolon separates the lists of different numbers, and a comma separates the steps within
    // one list. Number 0 has one step and gets busy even on call 7. Number 2 has no list of its
    // own and takes the second one from its start, so its first call is tone.
    const auto perNumber = parseScenario("busy ; tone,ring:1+answer");
    ASSERT_TRUE(perNumber.has_value()) << perNumber.error();
    const struct {
        std::size_t number, call;
        Kind kind;
    } lists[] = {
        {0, 0, Kind::busy},   {0, 7, Kind::busy}, {1, 0, Kind::tone},
        {1, 1, Kind::answer}, {2, 0, Kind::tone},  // a third number follows the last list
    };
    for (const auto& c : lists) {
        EXPECT_EQ(perNumber->stepForCall(c.number, c.call).kind, c.kind)
            << c.number << "/" << c.call;
    }
}

}  // namespace
}  // namespace quorvane::sim
