#pragma once

#include <condition_variable>
#include <mutex>

#include "app/shell/status_push.hpp"

namespace quorvane {

// Emergency-stop presses handed over by another thread: the simulation's console and signals
// press the key this way.
class PressQueue final : public HotKeys {
  public:
    explicit PressQueue(bool available = true) : available_(available) {}

    bool registerStopKey() override { return available_; }

    bool waitForPress() override {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return pending_ > 0 || ended_; });
        if (pending_ > 0) {
            --pending_;
            return true;
        }
        return false;
    }

    void press() {
        {
            std::lock_guard lock(mu_);
            ++pending_;
        }
        changed_.notify_all();
    }

    // Ends the wait for good once the pending presses are taken.
    void end() override {
        {
            std::lock_guard lock(mu_);
            ended_ = true;
        }
        changed_.notify_all();
    }

  private:
    const bool available_;
    std::mutex mu_;
    std::condition_variable changed_;
    int pending_ = 0;
    bool ended_ = false;
};

}  // namespace quorvane
