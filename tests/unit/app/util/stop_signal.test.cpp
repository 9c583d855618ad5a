/*
 * Checks that a stop signal wakes blocked and timed waiters alike and, once fired, stays fired.
 */
#include "app/util/stop_signal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(StopSignal, WaitForTimesOutWhileNotFired) {
    StopSignal stop;
    EXPECT_FALSE(stop.fired());
    EXPECT_FALSE(stop.waitFor(5ms));
}

TEST(StopSignal, FiringWakesEveryWaiterAndStaysFired) {
    StopSignal stop;
    std::atomic<int> woken = 0;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            stop.wait();
            ++woken;
        });
    }
    std::jthread timed([&] {
        if (stop.waitFor(10min)) {
            ++woken;
        }
    });
    stop.fire();
    // Destroying a jthread joins it, so after this line and the next the count is final: four
    // plain waiters and the timed one make 5.
    waiters.clear();
    timed.join();
    EXPECT_EQ(woken, 5);
    EXPECT_TRUE(stop.fired());
    // Even a zero timeout reports true once the signal has fired.
    EXPECT_TRUE(stop.waitFor(0ns));
    stop.fire();  // firing twice is harmless
    stop.wait();
}

}  // namespace
}  // namespace quorvane
