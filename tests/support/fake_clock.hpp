#pragma once

#include <mutex>

#include "platform/local_clock.hpp"

namespace quorvane::testing {

// A local clock that shows whatever the test sets.
class FakeLocalClock : public LocalClock {
  public:
    explicit FakeLocalClock(LocalDateTime at) : at_(at) {}

    LocalDateTime now() const override {
        std::lock_guard lock(mutex_);
        return at_;
    }
    void set(LocalDateTime at) {
        std::lock_guard lock(mutex_);
        at_ = at;
    }

  private:
    mutable std::mutex mutex_;
    LocalDateTime at_;
};

}  // namespace quorvane::testing
