#include "app/util/deadline_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineWatch::Clock;

TEST(DeadlineWatch, ActsOnceWhenTheStepIsLateAndNeverWhenItEndsInTime) {
    DeadlineWatch watch;
    std::atomic<int> acted = 0;

    // In time: disarmed long before its deadline, the action never runs.
    watch.arm(Clock::now() + 1h, [&] { ++acted; });
    EXPECT_FALSE(watch.disarm());

    // Late: a deadline already passed fires as soon as the watch sees it, once.
    std::promise<void> fired;
    watch.arm(Clock::now(), [&] {
        ++acted;
        fired.set_value();
    });
    ASSERT_EQ(fired.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(watch.disarm());
    EXPECT_EQ(acted, 1);

    // The next watch starts clean: a new arm after a late one reports its own outcome.
    watch.arm(Clock::now() + 1h, [&] { ++acted; });
    EXPECT_FALSE(watch.disarm());
    EXPECT_EQ(acted, 1);
}

TEST(DeadlineWatch, AnArmedWatchIsLetGoOnDestruction) {
    std::atomic<bool> acted = false;
    {
        DeadlineWatch watch;
        watch.arm(Clock::now() + 1h, [&] { acted = true; });
    }
    EXPECT_FALSE(acted);
}

}  // namespace
}  // namespace quorvane
