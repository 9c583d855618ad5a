#include "app/audio/capture_clock.hpp"

namespace quorvane {
namespace {

class SteadyTicker final : public CaptureTicker {
  public:
    explicit SteadyTicker(std::chrono::nanoseconds period)
        : period_(period), due_(std::chrono::steady_clock::now() + period) {}

    bool next(const StopSignal& stop) override {
        if (stop.waitFor(due_ - std::chrono::steady_clock::now())) {
            return false;
        }
        // A late wake-up keeps the grid but gives up the ticks it missed, so a slow tick is
        // not followed by a burst of catch-up ticks.
        due_ += period_;
        const auto now = std::chrono::steady_clock::now();
        if (due_ < now) {
            due_ = now;
        }
        return true;
    }

  private:
    std::chrono::nanoseconds period_;
    std::chrono::steady_clock::time_point due_;
};

class SteadyCaptureClock final : public CaptureClock {
  public:
    time_point now() override { return std::chrono::steady_clock::now(); }

    std::unique_ptr<CaptureTicker> startTicker(std::chrono::nanoseconds period) override {
        return std::make_unique<SteadyTicker>(period);
    }
};

}  // namespace

std::shared_ptr<CaptureClock> steadyCaptureClock() {
    return std::make_shared<SteadyCaptureClock>();
}

}  // namespace quorvane
