/*
 * Passes lines between threads under one mutex. A single condition variable serves both a push
 * waiting for room and a pop waiting for a line, so each change of state wakes all waiters, who
 * recheck their own condition.
 */
#include "app/helper/line_queue.hpp"

#include <utility>

namespace quorvane {

// A capacity of 0 becomes 1; otherwise push would wait until the queue is abandoned.
LineQueue::LineQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

bool LineQueue::push(std::string line) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return abandoned_ || lines_.size() < capacity_; });
    if (abandoned_) {
        return false;
    }
    lines_.push_back(std::move(line));
    lock.unlock();
    changed_.notify_all();
    return true;
}

void LineQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void LineQueue::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        lines_.clear();
    }
    changed_.notify_all();
}

LineQueue::Taken LineQueue::pop(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition ignores abandoned_, so a pop on an abandoned queue that is not closed runs
    // into its time-out.
    const bool ready =
        changed_.wait_for(lock, timeout, [this] { return !lines_.empty() || closed_; });
    if (!ready) {
        return {Status::timedOut, {}};
    }
    // Ready without a line can only mean closed.
    if (lines_.empty()) {
        return {Status::closed, {}};
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return {Status::line, std::move(line)};
}

std::optional<std::string> LineQueue::tryPop() {
    std::unique_lock lock(mutex_);
    if (lines_.empty()) {
        return std::nullopt;
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return line;
}

bool LineQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace quorvane
