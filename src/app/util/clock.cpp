/*
 * Implements Clock on the steady clock, with one shared instance made on first use.
 */
#include "app/util/clock.hpp"

#include <thread>

namespace quorvane {
namespace {

class SteadyClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    bool sleep(std::chrono::nanoseconds duration, const StopSignal* stop) override {
        if (stop != nullptr) {
            // waitFor returns true when the signal fired, so the result is negated to mean that
            // the full time passed.
            return !stop->waitFor(duration);
        }
        std::this_thread::sleep_for(duration);
        return true;
    }
};

}  // namespace

std::shared_ptr<Clock> steadyClock() {
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

}  // namespace quorvane
