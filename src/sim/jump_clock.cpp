/*
 * Keeps a clock that is the steady clock plus an offset that can be raised at any moment. Sleeps
 * are cut into short steps and measured against the shifted time, so a jump shortens them too. The
 * capture clock and its tickers read the same object and share its ownership.
 */
#include "sim/jump_clock.hpp"

#include <algorithm>
#include <thread>

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

// How often a wait looks at the clock again: a jump ends a wait at most this late.
constexpr std::chrono::nanoseconds kLook = 20ms;

class JumpTicker final : public CaptureTicker {
  public:
    // due_ is computed from clock_, which works because members are initialised in the order of
    // their declaration: clock_ has to stay above due_.
    JumpTicker(std::shared_ptr<JumpClock> clock, std::chrono::nanoseconds period)
        : clock_(std::move(clock)), period_(period), due_(clock_->now() + period) {}

    bool next(const StopSignal& stop) override {
        if (!clock_->sleep(due_ - clock_->now(), &stop)) {
            return false;
        }
        // As the steady ticker: a late tick keeps the grid and drops the ticks it missed.
        due_ += period_;
        const auto now = clock_->now();
        // With a period of 10 ms and a tick due at 10 that wakes at 45, due_ becomes 20 and is
        // then moved to 45: one tick follows at once, the next is due at 55.
        if (due_ < now) {
            due_ = now;
        }
        return true;
    }

  private:
    std::shared_ptr<JumpClock> clock_;
    std::chrono::nanoseconds period_;
    JumpClock::time_point due_;
};

class JumpCaptureClock final : public CaptureClock {
  public:
    explicit JumpCaptureClock(std::shared_ptr<JumpClock> clock) : clock_(std::move(clock)) {}

    time_point now() override { return clock_->now(); }
    std::unique_ptr<CaptureTicker> startTicker(std::chrono::nanoseconds period) override {
        return std::make_unique<JumpTicker>(clock_, period);
    }

  private:
    std::shared_ptr<JumpClock> clock_;
};

}  // namespace

JumpClock::time_point JumpClock::now() const {
    return std::chrono::steady_clock::now() + std::chrono::nanoseconds(offset_.load());
}

// The end is fixed once in shifted time. A sleep of 10 s during which the clock jumps 8 hours ends
// at the next look.
bool JumpClock::sleep(std::chrono::nanoseconds duration, const StopSignal* stop) {
    const auto end = now() + duration;
    for (;;) {
        const auto left = end - now();
        if (left <= std::chrono::nanoseconds::zero()) {
            // A stop that has already fired is reported even when the duration is zero or
            // negative.
            return stop == nullptr || !stop->fired();
        }
        const auto step = std::min<std::chrono::nanoseconds>(left, kLook);
        if (stop != nullptr) {
            if (stop->waitFor(step)) {
                return false;
            }
        } else {
            std::this_thread::sleep_for(step);
        }
    }
}

void JumpClock::jump(std::chrono::nanoseconds by) {
    offset_.fetch_add(by.count());
}

// shared_from_this() needs a JumpClock that a shared_ptr already owns; it throws for one on the
// stack.
std::shared_ptr<CaptureClock> JumpClock::captureClock() {
    return std::make_shared<JumpCaptureClock>(shared_from_this());
}

}  // namespace quorvane::sim
