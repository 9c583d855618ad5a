#include <windows.h>

#include <cstdint>

#include "platform/wall_clock.hpp"

namespace quorvane {
namespace {

// FILETIME counts 100 ns ticks from 1601-01-01; the system clock counts from 1970-01-01.
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

SYSTEMTIME utcOf(WallClock::time_point at) {
    const auto ticks = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch() / Ticks(1) +
                       kTicksFrom1601To1970;
    ULARGE_INTEGER value{};
    value.QuadPart = static_cast<ULONGLONG>(ticks);
    const FILETIME file{value.LowPart, value.HighPart};
    SYSTEMTIME utc{};
    FileTimeToSystemTime(&file, &utc);
    return utc;
}

WallClock::time_point momentOf(const FILETIME& file) {
    ULARGE_INTEGER value{};
    value.LowPart = file.dwLowDateTime;
    value.HighPart = file.dwHighDateTime;
    const auto ticks = static_cast<std::int64_t>(value.QuadPart) - kTicksFrom1601To1970;
    return WallClock::time_point(
        std::chrono::duration_cast<WallClock::time_point::duration>(Ticks(ticks)));
}

class WindowsWallClock final : public WallClock {
  public:
    // The system time that GetLocalTime reads, which stamps the log: a line written as the
    // clock reaches a second shows that second. The precise system time runs a few
    // milliseconds ahead of it.
    time_point now() const override {
        FILETIME file{};
        GetSystemTimeAsFileTime(&file);
        return momentOf(file);
    }

    LocalDateTime toLocal(time_point at) const override {
        const SYSTEMTIME utc = utcOf(at);
        SYSTEMTIME local{};
        // The zone in effect now, with its daylight-saving rule for the date asked about.
        SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
        return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    }

    time_point fromLocal(const LocalDateTime& local) const override {
        SYSTEMTIME fields{};
        fields.wYear = static_cast<WORD>(local.year);
        fields.wMonth = static_cast<WORD>(local.month);
        fields.wDay = static_cast<WORD>(local.day);
        fields.wHour = static_cast<WORD>(local.hour);
        fields.wMinute = static_cast<WORD>(local.minute);
        fields.wSecond = static_cast<WORD>(local.second);
        SYSTEMTIME utc{};
        TzSpecificLocalTimeToSystemTime(nullptr, &fields, &utc);
        FILETIME file{};
        SystemTimeToFileTime(&utc, &file);
        return momentOf(file);
    }
};

}  // namespace

const WallClock& systemWallClock() {
    static const WindowsWallClock clock;
    return clock;
}

}  // namespace quorvane
