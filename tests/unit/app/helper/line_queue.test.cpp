/*
 * Checks a bounded queue that passes text lines from one thread to another: order, timeouts,
 * blocking when full, and two ways to shut down. After close() the queued lines still come out
 * before pop reports closed, while abandon() makes a waiting push give up and return false.
 */
#include "app/helper/line_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(LineQueue, QueuedLinesComeBeforeTheClosedState) {
    LineQueue queue(4);
    EXPECT_EQ(queue.pop(1ms).status, LineQueue::Status::timedOut);
    ASSERT_TRUE(queue.push("{\"a\":1}"));
    ASSERT_TRUE(queue.push("{\"b\":2}"));
    queue.close();
    EXPECT_EQ(queue.pop(1s).line, "{\"a\":1}");
    EXPECT_EQ(queue.tryPop().value_or(""), "{\"b\":2}");
    EXPECT_FALSE(queue.tryPop().has_value());
    EXPECT_EQ(queue.pop(10min).status, LineQueue::Status::closed);
}

TEST(LineQueue, AFullQueueHoldsTheProducerUntilALineIsTaken) {
    LineQueue queue(2);
    ASSERT_TRUE(queue.push("1"));
    ASSERT_TRUE(queue.push("2"));
    std::atomic<bool> pushed = false;
    std::jthread producer([&] {
        EXPECT_TRUE(queue.push("3"));
        pushed = true;
    });
    EXPECT_EQ(queue.pop(1s).line, "1");
    producer.join();
    EXPECT_TRUE(pushed);
    EXPECT_EQ(queue.pop(1s).line, "2");
    EXPECT_EQ(queue.pop(1s).line, "3");
}

TEST(LineQueue, AbandoningReleasesAWaitingProducer) {
    LineQueue queue(1);
    ASSERT_TRUE(queue.push("1"));
    std::atomic<int> result = -1;
    std::jthread producer([&] { result = queue.push("2") ? 1 : 0; });
    // Needs no sleep before it: whether push("2") is already waiting or starts after this call, it
    // has to return false.
    queue.abandon();
    producer.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(queue.push("3"));
}

}  // namespace
}  // namespace quorvane
