#include <chrono>
#include <ctime>

#include "platform/local_clock.hpp"

namespace quorvane {
namespace {

class PosixLocalClock final : public LocalClock {
  public:
    LocalDateTime now() const override {
        // Not time(): it reads a coarse clock that lags the precise one by up to a tick, so a
        // line logged as a scheduled start fires on its second would show the second before.
        const std::time_t seconds =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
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
