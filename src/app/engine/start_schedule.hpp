#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/application/app.hpp"
#include "app/util/clock.hpp"
#include "app/util/stop_signal.hpp"
#include "platform/error.hpp"
#include "platform/wall_clock.hpp"

namespace quorvane {

// A time of day on the 24-hour clock, as the user types it.
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// "HH:MM" or "HH:MM:SS" with two digits each (hours 00–23, minutes and seconds 00–59), white
// space around it allowed. The error is the sentence for the user.
[[nodiscard]] std::expected<TimeOfDay, Error> parseTimeOfDay(std::string_view text);

// `at` as local time with the zone's offset, "2026-12-16T10:00:00+09:00": the page reads both
// the clock time and the moment from it.
[[nodiscard]] std::string localMomentText(const WallClock& wall, WallClock::time_point at);

// What a schedule needs of the redial series. In the program these are the engine's own Start
// (with all its checks), its running state and Stop.
struct ScheduledSeries {
    std::function<std::expected<void, Error>()> start;
    std::function<bool()> running;
    std::function<void(std::string_view reason)> stop;
};

// The start of a redial series at a moment of the PC's clock, set from the page: today, or
// tomorrow when the time has passed. It lives only while the program runs. A minute before the
// moment (at once when less remains) `prepare` readies Phone Link, so that the first dial goes
// out on the second. The wait reads the wall clock at least once a second, so a clock that jumps
// either way is followed; the series is started once, as soon as the clock shows the moment.
//
// Locking: `mu_` guards the fields. Log lines about the schedule are written under it, so that a
// firing can never be logged before the setting that led to it; nothing else is called under it.
class StartSchedule {
  public:
    StartSchedule(App& app, ScheduledSeries series, std::shared_ptr<Clock> clock,
                  const WallClock& wall, std::function<void()> prepare);
    // close() without its log line when nothing is pending.
    ~StartSchedule();
    StartSchedule(const StartSchedule&) = delete;
    StartSchedule& operator=(const StartSchedule&) = delete;

    // Sets the schedule, or moves the one that exists. Refused while a series runs or when the
    // text is not a time; the error is the sentence for the user.
    [[nodiscard]] std::expected<void, Error> set(std::string_view text);

    // Drops the schedule and logs `reason`; nothing when none is pending. A series that the
    // schedule is starting at this very moment is stopped with `reason` as soon as it runs.
    void cancel(std::string_view reason);

    // The moment of the pending schedule as localMomentText gives it; empty when none.
    [[nodiscard]] std::string scheduledAt() const;

    // True while a schedule waits or its series is being started.
    [[nodiscard]] bool pending() const;

    // Cancels for the program's end and waits for the schedule's threads; later sets are refused.
    void close();

  private:
    struct Waiter {
        std::thread thread;
        bool done = false;
    };

    void waitFor(WallClock::time_point target, const std::shared_ptr<StopSignal>& stop);
    void fire(const std::shared_ptr<StopSignal>& stop);

    App& app_;
    const ScheduledSeries series_;
    const std::shared_ptr<Clock> clock_;
    const WallClock& wall_;
    const std::function<void()> prepare_;

    mutable std::mutex mu_;
    std::optional<WallClock::time_point> target_;
    // The stop signal of the pending schedule; null when none waits.
    std::shared_ptr<StopSignal> current_;
    bool firing_ = false;
    // Set by a cancel that came while the series was being started.
    std::optional<std::string> cancelledWhileFiring_;
    bool closed_ = false;
    std::list<Waiter> waiters_;
};

}  // namespace quorvane
