#include "platform/serial_work_queue.hpp"

#include <utility>

namespace quorvane {

bool SerialWorkQueue::push(std::function<void()> work) {
    std::lock_guard lock(mu_);
    if (closed_) {
        return false;
    }
    items_.push_back(std::move(work));
    if (wakeOutstanding_ || running_) {
        return false;  // the outstanding wake or the run under way will see it
    }
    wakeOutstanding_ = true;
    return true;
}

bool SerialWorkQueue::runPending() {
    std::size_t count = 0;
    {
        std::lock_guard lock(mu_);
        if (running_ || closed_) {
            return false;
        }
        running_ = true;
        wakeOutstanding_ = false;
        // Only what is queued now: work queued while this run goes on waits for the next wake,
        // so the thread's other messages (input, painting) are handled in between.
        count = items_.size();
    }
    struct EndOfRun {
        SerialWorkQueue& queue;
        ~EndOfRun() {
            std::lock_guard lock(queue.mu_);
            queue.running_ = false;
        }
    };
    {
        EndOfRun end{*this};
        for (; count > 0; --count) {
            std::function<void()> work;
            {
                std::lock_guard lock(mu_);
                if (closed_ || items_.empty()) {
                    return false;
                }
                work = std::move(items_.front());
                items_.pop_front();
            }
            work();
        }
    }
    std::lock_guard lock(mu_);
    if (closed_ || items_.empty() || wakeOutstanding_) {
        return false;
    }
    wakeOutstanding_ = true;
    return true;
}

void SerialWorkQueue::wakeLost() {
    std::lock_guard lock(mu_);
    wakeOutstanding_ = false;
}

void SerialWorkQueue::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    items_.clear();
}

}  // namespace quorvane
