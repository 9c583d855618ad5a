// The window thread's queue: one item at a time even when an item handles messages meanwhile,
// and wakes asked for only when one is needed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial_work_queue.hpp"

namespace quorvane {
namespace {

// What a window thread does with its queue: a wake runs it, and a run that asks for another
// wake gets one.
struct Thread {
    SerialWorkQueue queue;
    int wakesPosted = 0;

    void dispatch(std::function<void()> work) {
        if (queue.push(std::move(work))) {
            ++wakesPosted;
        }
    }
    // One wake message handled; true when the run asked for another.
    bool handleWake() {
        const bool again = queue.runPending();
        if (again) {
            ++wakesPosted;
        }
        return again;
    }
};

TEST(SerialWorkQueue, AnItemThatHandlesMessagesDoesNotRunTheNextInsideItself) {
    Thread thread;
    std::vector<std::string> ran;
    bool insideFirst = false;
    thread.dispatch([&] {
        insideFirst = true;
        // A page call that waits in a nested message loop: the page's next call arrives and its
        // wake is handled right here.
        thread.dispatch([&] { ran.push_back(insideFirst ? "second inside first" : "second"); });
        EXPECT_FALSE(thread.handleWake());
        EXPECT_FALSE(thread.queue.runPending());
        ran.push_back("first");
        insideFirst = false;
    });
    ASSERT_EQ(thread.wakesPosted, 1);

    EXPECT_TRUE(thread.handleWake());  // the second was queued during the run
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(thread.handleWake());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST(SerialWorkQueue, RunsInOrderAndAsksForAWakeOnlyWhenNoneIsOutstanding) {
    Thread thread;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) {
        thread.dispatch([&, i] { ran.push_back(i); });
    }
    EXPECT_EQ(thread.wakesPosted, 1);
    EXPECT_FALSE(thread.handleWake());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));

    // A wake that could not be posted is asked for again by the next item.
    thread.dispatch([&] { ran.push_back(5); });
    EXPECT_EQ(thread.wakesPosted, 2);
    thread.queue.wakeLost();
    thread.dispatch([&] { ran.push_back(6); });
    EXPECT_EQ(thread.wakesPosted, 3);
    EXPECT_FALSE(thread.handleWake());
    EXPECT_EQ(ran.back(), 6);
    EXPECT_EQ(ran.size(), 7u);
}

TEST(SerialWorkQueue, ClosingDropsTheRestAndRefusesNewWork) {
    Thread thread;
    std::vector<int> ran;
    thread.dispatch([&] {
        ran.push_back(1);
        thread.queue.close();
    });
    thread.dispatch([&] { ran.push_back(2); });
    EXPECT_FALSE(thread.handleWake());
    thread.dispatch([&] { ran.push_back(3); });
    EXPECT_FALSE(thread.handleWake());
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_EQ(thread.wakesPosted, 1);
}

TEST(SerialWorkQueue, AnItemThatThrowsDoesNotLeaveTheQueueBusy) {
    Thread thread;
    thread.dispatch([] { throw std::runtime_error("boom"); });
    EXPECT_THROW((void)thread.queue.runPending(), std::runtime_error);
    bool ran = false;
    thread.dispatch([&] { ran = true; });
    EXPECT_FALSE(thread.handleWake());
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quorvane
