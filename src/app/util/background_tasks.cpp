#include "app/util/background_tasks.hpp"

#include <algorithm>
#include <utility>

namespace quorvane {

BackgroundTasks::~BackgroundTasks() {
    stop();
}

void BackgroundTasks::start(std::function<void(const StopSignal&)> task) {
    std::lock_guard lock(mu_);
    if (stop_.fired()) {
        return;
    }
    // Finished threads are joined here, so a long series of short tasks keeps no dead threads.
    std::erase_if(tasks_, [](const Task& t) { return t.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([this, task = std::move(task), done] {
        task(stop_);
        done->store(true);
    });
    tasks_.push_back(Task{std::move(thread), std::move(done)});
}

std::vector<BackgroundTasks::Task> BackgroundTasks::takeAll() {
    std::lock_guard lock(mu_);
    return std::exchange(tasks_, {});
}

void BackgroundTasks::wait() {
    // Joined outside the lock: a task may start another.
    for (;;) {
        std::vector<Task> tasks = takeAll();
        if (tasks.empty()) {
            return;
        }
        tasks.clear();
    }
}

void BackgroundTasks::cancel() {
    // Fired under the lock, so that no start() can slip a task in after the last join.
    std::lock_guard lock(mu_);
    stop_.fire();
}

void BackgroundTasks::stop() {
    cancel();
    wait();
}

}  // namespace quorvane
