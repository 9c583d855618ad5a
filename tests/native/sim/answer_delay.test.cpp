// The simulated helper's answer delays: how they are given on the command line and drawn.

#include <gtest/gtest.h>

#include "sim/answer_delay.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

TEST(SimAnswerDelay, ReadsTypicalSpreadAndSlowOrNone) {
    EXPECT_EQ(parseAnswerDelay("300:200:1300"), kSlowPcDelay);
    EXPECT_EQ(parseAnswerDelay("0"), AnswerDelay{});
    EXPECT_EQ(parseAnswerDelay("0:0:0"), (AnswerDelay{0ms, 0ms, 0ms, 8}));
    for (const char* bad : {"", "300", "300:200", "300:200:1300:5", "a:1:2", "-1:0:0",
                            "300:400:900", "50:60:1000", "1:1:60001", "3e2:1:2"}) {
        EXPECT_FALSE(parseAnswerDelay(bad).has_value()) << bad;
    }
}

TEST(SimAnswerDelay, DrawsAroundTheTypicalDelayAndNowAndThenASlowOne) {
    AnswerDelays delays(AnswerDelay{100ms, 50ms, 1000ms, 8});
    int slow = 0;
    int typical = 0;
    for (int i = 0; i < 400; ++i) {
        const auto d = delays.next();
        if (d >= 950ms && d <= 1050ms) {
            ++slow;
        } else {
            EXPECT_GE(d, 50ms);
            EXPECT_LE(d, 150ms);
            ++typical;
        }
    }
    // One in eight on average: 50 expected; these bounds fail about once in 10^9 runs.
    EXPECT_GT(slow, 15);
    EXPECT_LT(slow, 100);
    EXPECT_GT(typical, 300);

    AnswerDelays none(AnswerDelay{});
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(none.next(), 0ms);
    }
}

}  // namespace
}  // namespace quorvane::sim
