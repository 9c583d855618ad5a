/*
 * Checks that waiting covers tasks started by other tasks, and that stopping wakes the running
 * ones and turns later ones away.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/util/background_tasks.hpp"

namespace quorvane {
namespace {

TEST(BackgroundTasks, WaitAlsoWaitsForTasksStartedByTasks) {
    BackgroundTasks tasks;
    std::atomic<int> ran = 0;
    tasks.start([&](const StopSignal&) {
        ++ran;
        // Started from inside a running task, so it may not exist yet when wait() is called below.
        tasks.start([&](const StopSignal&) { ++ran; });
    });
    tasks.wait();
    EXPECT_EQ(ran.load(), 2);
}

TEST(BackgroundTasks, StopWakesWaitingTasksAndRefusesNewOnes) {
    BackgroundTasks tasks;
    std::atomic<int> woken = 0;
    for (int i = 0; i < 3; ++i) {
        tasks.start([&](const StopSignal& stop) {
            stop.wait();
            ++woken;
        });
    }
    tasks.stop();
    // Read straight after stop(), so stop() itself must not return before the woken tasks have
    // finished.
    EXPECT_EQ(woken.load(), 3);

    std::atomic<bool> ran = false;
    tasks.start([&](const StopSignal&) { ran = true; });
    tasks.wait();
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace quorvane
