#include "platform/serial_worker.hpp"

#include <utility>

namespace quorvane {

SerialWorker::SerialWorker() : thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
    stop();
}

void SerialWorker::post(std::function<void()> work) {
    {
        std::lock_guard lock(mu_);
        if (stopping_) {
            return;
        }
        items_.push_back(std::move(work));
    }
    changed_.notify_one();
}

void SerialWorker::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        dropped.swap(items_);
    }
    changed_.notify_one();
    // Destroyed outside the lock: an item may own something whose end hands work over again.
    dropped.clear();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialWorker::loop() {
    std::unique_lock lock(mu_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (stopping_) {
            return;
        }
        std::function<void()> work = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        work();
        work = nullptr;  // whatever it holds goes before the next item begins
        lock.lock();
    }
}

}  // namespace quorvane
