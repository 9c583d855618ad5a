#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/util/clock.hpp"

namespace quorvane::testing {

// Virtual time for tests of timing rules. A sleep does not wait: it moves the clock forward by
// its duration (unless the stop signal has fired), so a loop of 50 ms ticks runs at CPU speed
// and every time-out is exact. `advance` moves time from the test's side.
class ManualClock final : public Clock {
  public:
    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool sleep(std::chrono::nanoseconds duration, const StopSignal* stop) override {
        if (stop != nullptr && stop->fired()) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            now_ += duration;
            ++sleeps_;
        }
        changed_.notify_all();
        return stop == nullptr || !stop->fired();
    }

    void advance(std::chrono::nanoseconds duration) {
        {
            std::lock_guard lock(mutex_);
            now_ += duration;
        }
        changed_.notify_all();
    }

    // Time passed since the clock was made.
    [[nodiscard]] std::chrono::nanoseconds elapsed() const { return now() - time_point{}; }

    [[nodiscard]] long sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_{};
    long sleeps_ = 0;
};

}  // namespace quorvane::testing
