/*
 * Converts between the system clock and local calendar fields with the C library's time zone
 * rules, at whole-second precision.
 */
#include <ctime>

#include "platform/wall_clock.hpp"

namespace quorvane {
namespace {

class PosixWallClock final : public WallClock {
  public:
    time_point now() const override { return std::chrono::system_clock::now(); }

    LocalDateTime toLocal(time_point at) const override {
        // floor rounds towards the past, also before 1970: half a second before the epoch becomes
        // -1, not 0.
        const std::time_t seconds =
            std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
        std::tm local{};
        localtime_r(&seconds, &local);
        // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024; fromLocal()
        // undoes both shifts.
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    }

    time_point fromLocal(const LocalDateTime& local) const override {
        std::tm fields{};
        fields.tm_year = local.year - 1900;
        fields.tm_mon = local.month - 1;
        fields.tm_mday = local.day;
        fields.tm_hour = local.hour;
        fields.tm_min = local.minute;
        fields.tm_sec = local.second;
        fields.tm_isdst = -1;  // the zone's own rule decides, not the caller
        return std::chrono::system_clock::from_time_t(std::mktime(&fields));
    }
};

}  // namespace

const WallClock& systemWallClock() {
    static const PosixWallClock clock;
    return clock;
}

}  // namespace quorvane
