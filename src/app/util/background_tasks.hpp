#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/util/stop_signal.hpp"

namespace quorvane {

// Short tasks that run beside their caller (minimising a call window, the alert) and must never
// outlive the objects they use: stop() (also run by the destructor) wakes them through their
// stop signal and waits until each has ended.
class BackgroundTasks {
  public:
    BackgroundTasks() = default;
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // Runs `task` on a thread of its own. The task should end soon after its signal fires.
    // After stop() nothing is started.
    void start(std::function<void(const StopSignal&)> task);

    // Waits until the tasks started so far have ended by themselves.
    void wait();

    // Fires the stop signal and returns at once; nothing is started afterwards.
    void cancel();

    // Fires the stop signal and waits until every task has ended.
    void stop();

  private:
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::vector<Task> takeAll();

    std::mutex mu_;
    StopSignal stop_;
    std::vector<Task> tasks_;
};

}  // namespace quorvane
