#pragma once

#include <chrono>
#include <memory>

#include "app/util/stop_signal.hpp"

namespace quorvane {

// Time as the engine, the call watch, the call actions and the preparation see it. Tests replace
// it so that rules about intervals and time-outs run in milliseconds and never depend on the
// machine being fast.
class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    [[nodiscard]] virtual time_point now() const = 0;

    // Waits `duration` or until `stop` fires (when given), whichever comes first. True when the
    // time passed, false when stopped.
    [[nodiscard]] virtual bool sleep(std::chrono::nanoseconds duration,
                                     const StopSignal* stop = nullptr) = 0;
};

// The steady clock and real waits.
[[nodiscard]] std::shared_ptr<Clock> steadyClock();

}  // namespace quorvane
