#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvane {

// Work handed to one thread from any thread, run on that thread one item at a time. An item may
// wait in a nested message loop (a shell call on a COM apartment thread does); the wake that
// arrives meanwhile finds the queue busy and returns, so the next item never starts inside the
// one still running. The owner wakes its thread when push() or runPending() asks for it.
class SerialWorkQueue {
  public:
    // Queues `work`; true when the owner must wake its thread to run the queue (no wake is
    // outstanding and no run is under way). Ignored once closed.
    [[nodiscard]] bool push(std::function<void()> work);

    // Runs the items queued before this call, in order, and nothing when a run is already under
    // way on this thread (a nested wake). True when items are left over and a wake is needed.
    [[nodiscard]] bool runPending();

    // The wake asked for could not be sent: the next push asks again.
    void wakeLost();

    // Drops what is queued; nothing queued afterwards runs, and a run under way stops after
    // its current item.
    void close();

  private:
    std::mutex mu_;
    std::deque<std::function<void()>> items_;
    bool wakeOutstanding_ = false;
    bool running_ = false;
    bool closed_ = false;
};

}  // namespace quorvane
