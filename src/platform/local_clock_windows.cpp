/*
 * Reads the local time from Windows straight into the fields, with no offsets for year or month,
 * through one shared object without state.
 */
#include <windows.h>

#include "platform/local_clock.hpp"

namespace quorvane {
namespace {

class WindowsLocalClock final : public LocalClock {
  public:
    LocalDateTime now() const override {
        SYSTEMTIME local{};
        GetLocalTime(&local);
        return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    }
};

}  // namespace

const LocalClock& systemLocalClock() {
    static const WindowsLocalClock clock;
    return clock;
}

}  // namespace quorvane
