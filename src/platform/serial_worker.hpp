#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvane {

// A thread of its own that runs the work handed to it from any thread, one item at a time, in
// the order it was handed over. For work that may wait (on the helper, on a device) and must
// never hold up the thread that hands it over.
class SerialWorker {
  public:
    SerialWorker();
    // stop()
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `work` and returns at once; ignored after stop().
    void post(std::function<void()> work);

    // Drops the work not yet begun and waits until the item under way has returned. Not to be
    // called from an item.
    void stop();

  private:
    void loop();

    std::mutex mu_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quorvane
