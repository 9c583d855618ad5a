#pragma once

#include <cstdint>

namespace quorvane {

// Page-call ids that no two loads of the page share. Each load's bridge counts its calls up from
// its own base, so an answer that arrives for a call of an earlier load (its function ran while
// the page was reloaded) names an id the current page never used, and the host can tell such
// answers apart and drop them.
class PageLoadIds {
  public:
    // Calls a load can make before its ids would reach the next load's; far more than a run of
    // the program makes.
    static constexpr std::uint64_t kCallsPerLoad = std::uint64_t{1} << 32;

    // Starts a new load; its bridge numbers its calls from the returned base + 1 on.
    [[nodiscard]] std::uint64_t beginLoad() { return ++load_ * kCallsPerLoad; }

    // Whether `callId` belongs to the load begun last.
    [[nodiscard]] bool isCurrent(std::uint64_t callId) const {
        return load_ != 0 && callId > load_ * kCallsPerLoad && callId / kCallsPerLoad == load_;
    }

  private:
    std::uint64_t load_ = 0;
};

}  // namespace quorvane
