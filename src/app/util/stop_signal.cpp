/*
 * A flag under a mutex with a condition variable; nothing resets it, so waits after fire return at
 * once.
 */
#include "app/util/stop_signal.hpp"

namespace quorvane {

void StopSignal::fire() {
    {
        std::lock_guard lock(mutex_);
        fired_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

void StopSignal::wait() const {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a fire that came before the wait.
    changed_.wait(lock, [this] { return fired_; });
}

bool StopSignal::waitFor(std::chrono::nanoseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return fired_; });
}

}  // namespace quorvane
