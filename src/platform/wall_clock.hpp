#pragma once

#include <chrono>

#include "platform/local_clock.hpp"

namespace quorvane {

// The PC's clock as a moment in time, with the local time zone's view of it. Unlike the steady
// clock it can jump (time synchronisation, the user setting the clock), so whatever waits for a
// moment of it reads it again and again instead of computing one long wait. Tests replace it.
class WallClock {
  public:
    using time_point = std::chrono::system_clock::time_point;

    virtual ~WallClock() = default;

    [[nodiscard]] virtual time_point now() const = 0;

    // The local date and time at `at`, to the second (the fraction is dropped).
    [[nodiscard]] virtual LocalDateTime toLocal(time_point at) const = 0;

    // The moment at which the local clock shows `local`. A time skipped by a daylight-saving
    // change is taken as the moment the clock jumped past it.
    [[nodiscard]] virtual time_point fromLocal(const LocalDateTime& local) const = 0;
};

// The system's clock in the system's time zone.
[[nodiscard]] const WallClock& systemWallClock();

}  // namespace quorvane
