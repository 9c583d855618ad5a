#include <ctime>

#include "platform/local_clock.hpp"

namespace quorvane {
namespace {

class PosixLocalClock final : public LocalClock {
  public:
    LocalDateTime now() const override {
        const std::time_t seconds = std::time(nullptr);
        std::tm local{};
        localtime_r(&seconds, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    }
};

}  // namespace

const LocalClock& systemLocalClock() {
    static const PosixLocalClock clock;
    return clock;
}

}  // namespace quorvane
