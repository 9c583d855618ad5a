#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/wall_clock.hpp"
#include "support/manual_clock.hpp"

namespace quorvane::testing {

// The PC's clock on virtual time: it runs with a steady test clock from a starting local moment,
// in a zone of fixed offset (Japan's, which has no daylight saving), and it can be set forward or
// back as time synchronisation does, at once or when the steady clock reaches a point.
class VirtualWallClock final : public WallClock {
  public:
    VirtualWallClock(const Clock& steady, const LocalDateTime& start,
                     std::chrono::milliseconds fraction = {},
                     std::chrono::minutes offset = std::chrono::hours(9))
        : steady_(steady), offset_(offset), origin_(localToMoment(start) + fraction) {
        base_ = steady_.now();
    }

    time_point now() const override {
        std::lock_guard lock(mutex_);
        const auto elapsed = steady_.now() - base_;
        if (pendingJump_ && elapsed >= pendingJump_->first) {
            jumped_ += pendingJump_->second;
            pendingJump_.reset();
        }
        return origin_ + std::chrono::duration_cast<time_point::duration>(elapsed + jumped_);
    }

    LocalDateTime toLocal(time_point at) const override {
        const auto shown = std::chrono::floor<std::chrono::seconds>(at) + offset_;
        const auto day = std::chrono::floor<std::chrono::days>(shown);
        const std::chrono::year_month_day date{day};
        const std::chrono::hh_mm_ss time{shown - day};
        return {static_cast<int>(date.year()),
                static_cast<int>(static_cast<unsigned>(date.month())),
                static_cast<int>(static_cast<unsigned>(date.day())),
                static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count())};
    }

    time_point fromLocal(const LocalDateTime& local) const override { return localToMoment(local); }

    // Sets the clock by `by` once the steady clock has run `after` from the start.
    void jumpAfter(std::chrono::nanoseconds after, std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        pendingJump_ = {after, by};
    }

  private:
    time_point localToMoment(const LocalDateTime& local) const {
        const std::chrono::sys_days day = std::chrono::year_month_day{
            std::chrono::year{local.year}, std::chrono::month{static_cast<unsigned>(local.month)},
            std::chrono::day{static_cast<unsigned>(local.day)}};
        return time_point(day) + std::chrono::hours{local.hour} +
               std::chrono::minutes{local.minute} + std::chrono::seconds{local.second} - offset_;
    }

    const Clock& steady_;
    const std::chrono::minutes offset_;
    const time_point origin_;
    Clock::time_point base_;
    mutable std::mutex mutex_;
    mutable std::chrono::nanoseconds jumped_{};
    mutable std::optional<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>>
        pendingJump_;
};

}  // namespace quorvane::testing
