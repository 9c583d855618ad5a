#pragma once

// The util room: small tools any room may use. The one-shot stop signal (here), the clock that
// waits on it, background tasks, the deadline watch and printf text. It uses nothing else of the
// program.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvane {

// A one-shot event: once fired it stays fired and wakes every present and future wait.
class StopSignal {
  public:
    void fire();
    [[nodiscard]] bool fired() const;

    // Blocks until fired. Returns at once when already fired.
    void wait() const;

    // Waits at most `timeout`; true when the signal fired (also when it had fired before).
    [[nodiscard]] bool waitFor(std::chrono::nanoseconds timeout) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool fired_ = false;
};

}  // namespace quorvane
