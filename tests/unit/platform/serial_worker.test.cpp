/*
 * Checks a worker that runs posted items one after another on its own thread, and what becomes of
 * its queue when it is stopped. Items report through atomics, a mutex and promises, because they
 * run on another thread than the checks. The test thread's waits for progress are limited to 20 s,
 * so a stuck item is reported as a failure.
 */
#include "platform/serial_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(SerialWorker, RunsItemsInOrderOneAtATimeOnAThreadOfItsOwn) {
    std::mutex mu;
    std::vector<int> order;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::thread::id> threads;
    std::promise<void> last;
    {
        SerialWorker worker;
        for (int i = 0; i < 20; ++i) {
            worker.post([&, i] {
                // A count other than 0 before the add means an earlier item has not left yet, so
                // two overlap.
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                std::this_thread::sleep_for(1ms);
                {
                    std::lock_guard lock(mu);
                    order.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                }
                inside.fetch_sub(1);
                if (i == 19) {
                    last.set_value();
                }
            });
        }
        ASSERT_EQ(last.get_future().wait_for(20s), std::future_status::ready);
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
        EXPECT_NE(threads[static_cast<std::size_t>(i)], std::this_thread::get_id());
    }
}

// The item under way is waited for; what was queued behind it never runs, nor anything later.
TEST(SerialWorker, StopWaitsForTheItemUnderWayAndDropsTheRest) {
    SerialWorker worker;
    std::promise<void> began;
    std::promise<void> release;
    std::atomic<bool> firstEnded = false;
    std::atomic<int> laterRan = 0;
    worker.post([&] {
        began.set_value();
        release.get_future().wait();
        firstEnded = true;
    });
    // The first item must be under way before stop is called, or it could be dropped with the
    // rest.
    ASSERT_EQ(began.get_future().wait_for(20s), std::future_status::ready);
    // Handing over never waits for the item that blocks the worker.
    auto shared = std::make_shared<int>(1);
    worker.post([&, shared] { ++laterRan; });
    worker.post([&] { ++laterRan; });

    // stop blocks until the first item ends, so it needs a second thread while this one holds back
    // the release.
    auto stopped = std::async(std::launch::async, [&] { worker.stop(); });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(firstEnded);
    // The queued lambda held a copy, so a count of 1 shows that the lambda itself was destroyed.
    EXPECT_EQ(shared.use_count(), 1) << "a dropped item is let go of";
    worker.post([&] { ++laterRan; });
    worker.stop();
    EXPECT_EQ(laterRan, 0);
}

}  // namespace
}  // namespace quorvane
