#pragma once

#include <chrono>
#include <memory>

#include "app/util/stop_signal.hpp"

namespace quorvane {

// A periodic tick; destroying it stops it.
class CaptureTicker {
  public:
    virtual ~CaptureTicker() = default;
    // Waits for the next tick (true) or the stop signal (false), whichever comes first.
    [[nodiscard]] virtual bool next(const StopSignal& stop) = 0;
};

// Time as the capture thread sees it; tests replace it to run the loop tick by tick.
class CaptureClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~CaptureClock() = default;
    [[nodiscard]] virtual time_point now() = 0;
    [[nodiscard]] virtual std::unique_ptr<CaptureTicker> startTicker(
        std::chrono::nanoseconds period) = 0;
};

// The steady clock and real waits.
[[nodiscard]] std::shared_ptr<CaptureClock> steadyCaptureClock();

}  // namespace quorvane
