#pragma once

#include <chrono>

namespace quorvane {

// A moment of the local wall clock, to the second.
struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1–12
    int day = 0;    // 1–31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The calendar day of `t`, for counting days across months and years.
[[nodiscard]] inline std::chrono::sys_days dayOf(const LocalDateTime& t) {
    return std::chrono::year_month_day{std::chrono::year{t.year},
                                       std::chrono::month{static_cast<unsigned>(t.month)},
                                       std::chrono::day{static_cast<unsigned>(t.day)}};
}

// The local wall clock, behind an interface so that time stamps can be fixed in tests.
class LocalClock {
  public:
    virtual ~LocalClock() = default;
    [[nodiscard]] virtual LocalDateTime now() const = 0;
};

// The system's clock in the system's time zone.
[[nodiscard]] const LocalClock& systemLocalClock();

}  // namespace quorvane
