/*
 * Checks sleeping on the real steady clock and on the hand-moved one: true when the time has
 * passed, false when a stop signal cuts it short.
 */
#include "app/util/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/manual_clock.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(SteadyClock, SleepEndsEarlyWhenTheStopSignalFires) {
    auto clock = steadyClock();
    StopSignal stop;
    std::jthread stopper([&] { stop.fire(); });
    const auto start = clock->now();
    // The signal may fire before or during the sleep; both orders must give false.
    EXPECT_FALSE(clock->sleep(10min, &stop));
    EXPECT_LT(clock->now() - start, 10min);
}

TEST(SteadyClock, SleepWithoutStopPassesTheTime) {
    auto clock = steadyClock();
    const auto start = clock->now();
    EXPECT_TRUE(clock->sleep(2ms));
    EXPECT_GE(clock->now() - start, 2ms);
}

TEST(ManualClock, SleepsMoveVirtualTimeUnlessStopped) {
    testing::ManualClock clock;
    StopSignal stop;
    EXPECT_TRUE(clock.sleep(50ms, &stop));
    clock.advance(1s);
    EXPECT_EQ(clock.elapsed(), 1050ms);
    stop.fire();
    EXPECT_FALSE(clock.sleep(50ms, &stop));
    // Still 50 ms + 1 s: a stopped sleep adds nothing.
    EXPECT_EQ(clock.elapsed(), 1050ms);
}

}  // namespace
}  // namespace quorvane
