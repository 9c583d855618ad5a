#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace quorvane {

// Runs an action when a blocking step outlives its deadline, from a thread of its own, so that a
// call that cannot be given a time-out of its own (a write into a pipe nobody reads) can still be
// broken off: the action ends what the step waits on.
class DeadlineWatch {
  public:
    using Clock = std::chrono::steady_clock;

    DeadlineWatch();
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    // Watches one step: `onLate` runs once if disarm() has not been called by `deadline`.
    void arm(Clock::time_point deadline, std::function<void()> onLate);
    // Ends the watch; true when the action ran (or is running) because the deadline passed.
    [[nodiscard]] bool disarm();

  private:
    void run(std::stop_token stop);

    std::mutex mu_;
    std::condition_variable_any changed_;
    std::optional<Clock::time_point> deadline_;
    std::function<void()> onLate_;
    std::uint64_t watch_ = 0;  // which arm() the deadline belongs to
    bool fired_ = false;
    std::jthread thread_;  // last: started after, and stopped before, everything it uses
};

}  // namespace quorvane
