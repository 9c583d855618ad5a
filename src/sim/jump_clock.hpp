#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "app/audio/capture_clock.hpp"
#include "app/util/clock.hpp"

namespace quorvane::sim {

// The steady clock of a PC that can be put to sleep: jump() moves it on at once, as the clock
// of a machine waking from standby does. Waits that span the jump end when it happens, if it
// takes them past their end. The capture thread's clock is the same time.
class JumpClock final : public Clock, public std::enable_shared_from_this<JumpClock> {
  public:
    [[nodiscard]] time_point now() const override;
    [[nodiscard]] bool sleep(std::chrono::nanoseconds duration,
                             const StopSignal* stop = nullptr) override;

    void jump(std::chrono::nanoseconds by);

    // The same time for the capture monitor, with real waits between its ticks.
    [[nodiscard]] std::shared_ptr<CaptureClock> captureClock();

  private:
    std::atomic<std::int64_t> offset_{0};  // nanoseconds added to the steady clock
};

}  // namespace quorvane::sim
