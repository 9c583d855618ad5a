#include "platform/wall_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The local view of a moment leads back to the same second, across the year and the clock.
TEST(SystemWallClock, LocalTimeAndBackAgreeToTheSecond) {
    const WallClock& clock = systemWallClock();
    const auto now = std::chrono::floor<std::chrono::seconds>(clock.now());
    for (const auto offset : {0h, 5h, 24h * 40, 24h * 100, 24h * 200, 24h * 300}) {
        const auto at = now + offset;
        EXPECT_EQ(clock.fromLocal(clock.toLocal(at)), at) << offset.count();
        EXPECT_EQ(clock.fromLocal(clock.toLocal(at + 999ms)), at) << "the fraction is dropped";
    }
}

// The log's stamps come from the local clock: a line written as the wall clock reaches a second
// must not show the second before. Read for a little over a second, so that a second begins
// while the two are compared.
TEST(SystemWallClock, NeverRunsAheadOfTheLocalClockThatStampsTheLog) {
    const WallClock& wall = systemWallClock();
    const auto end = std::chrono::steady_clock::now() + 1100ms;
    for (long i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const LocalDateTime fromWall = wall.toLocal(wall.now());
        const LocalDateTime stamped = systemLocalClock().now();
        const auto seconds = [](const LocalDateTime& t) {
            return (t.hour * 60 + t.minute) * 60 + t.second;
        };
        // Equal, or the stamp a second on (also over midnight).
        const int ahead = (seconds(stamped) - seconds(fromWall) + 86400) % 86400;
        ASSERT_LE(ahead, 1) << i;
    }
}

}  // namespace
}  // namespace quorvane
