/*
 * A single worker thread waits for the armed deadline and runs its action if nobody disarms in
 * time. All state is shared under mu_. Only arm wakes the worker; after disarm it sleeps on until
 * the old deadline and then finds it gone.
 */
#include "app/util/deadline_watch.hpp"

#include <utility>

namespace quorvane {

DeadlineWatch::DeadlineWatch() : thread_([this](std::stop_token stop) { run(stop); }) {}

DeadlineWatch::~DeadlineWatch() {
    // The stop request also ends the worker's waits; join then waits for an action still running.
    thread_.request_stop();
    thread_.join();
}

void DeadlineWatch::arm(Clock::time_point deadline, std::function<void()> onLate) {
    {
        std::lock_guard lock(mu_);
        deadline_ = deadline;
        onLate_ = std::move(onLate);
        ++watch_;
        fired_ = false;
    }
    changed_.notify_all();
}

bool DeadlineWatch::disarm() {
    std::lock_guard lock(mu_);
    deadline_.reset();
    onLate_ = nullptr;
    return fired_;
}

void DeadlineWatch::run(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
        if (!deadline_) {
            changed_.wait(lock, stop, [this] { return deadline_.has_value(); });
            continue;
        }
        // Re-arming changes watch_ even when the deadline is equal, which sends the loop back to
        // read the new step.
        const auto watch = watch_;
        const auto deadline = *deadline_;
        const bool changed = changed_.wait_until(
            lock, stop, deadline, [this, watch] { return !deadline_ || watch_ != watch; });
        if (changed || stop.stop_requested() || Clock::now() < deadline) {
            continue;
        }
        // Late: the action runs without the lock, so that disarm() never waits for it.
        auto action = std::move(onLate_);
        // State is settled before unlocking, so a disarm during the action returns true and a new
        // arm is not overwritten.
        deadline_.reset();
        fired_ = true;
        lock.unlock();
        if (action) {
            action();
        }
        lock.lock();
    }
}

}  // namespace quorvane
