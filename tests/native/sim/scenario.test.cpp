// The scenario list of the simulated line: every step it knows, what it refuses, and which step
// each call gets.

#include <gtest/gtest.h>

#include "sim/scenario.hpp"

namespace quorvane::sim {
namespace {

using Kind = LineStep::Kind;

TEST(SimScenario, ReadsEveryStepAndWritesItBackTheSameWay) {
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
    };
    for (const auto& c : cases) {
        const auto parsed = parseScenario(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        ASSERT_EQ(parsed->steps.size(), 1u) << c.text;
        EXPECT_EQ(parsed->steps[0], c.step) << c.text;
        EXPECT_EQ(describe(parsed->steps[0]), c.text);
    }
}

TEST(SimScenario, KeepsTheOrderAndToleratesSpacesAroundSteps) {
    const auto parsed = parseScenario(" busy , busy,announcement ,ring:2+answer");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->steps,
              (std::vector<LineStep>{
                  {Kind::busy, 0}, {Kind::busy, 0}, {Kind::announcement, 0}, {Kind::answer, 2}}));
    EXPECT_TRUE(parseScenario(kDefaultScenario).has_value());
}

TEST(SimScenario, RefusesWhatItCannotPlayAndNamesTheStep) {
    for (const char* bad :
         {"", ",", "busy,", ",busy", "busy,,tone", "Busy", "ring:", "ring:2", "ring:0+answer",
          "ring:101+answer", "ring:-1+answer", "ring:x+answer", "ring:2+hangup", "ring:2+",
          "ring:1.5+answer", "answer", "close", "ring:2+answer+close", "voice:もしもし"}) {
        const auto parsed = parseScenario(bad);
        EXPECT_FALSE(parsed.has_value()) << bad;
    }
    const auto unknown = parseScenario("busy,hum");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_NE(unknown.error().find("\"hum\""), std::string::npos) << unknown.error();
}

TEST(SimScenario, EachCallTakesTheNextStepAndTheLastOneRepeats) {
    const auto parsed = parseScenario("busy,tone,ring:2+answer");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->stepForCall(0).kind, Kind::busy);
    EXPECT_EQ(parsed->stepForCall(1).kind, Kind::tone);
    EXPECT_EQ(parsed->stepForCall(2).kind, Kind::answer);
    EXPECT_EQ(parsed->stepForCall(3).kind, Kind::answer);
    EXPECT_EQ(parsed->stepForCall(50).kind, Kind::answer);
}

}  // namespace
}  // namespace quorvane::sim
