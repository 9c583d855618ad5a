#pragma once

#include <atomic>
#include <cstdint>

#include "app/shell/status_push.hpp"

namespace quorvane::win {

// Ctrl+Alt+S registered for no window: its presses arrive in the message queue of the thread
// that registered it, so registerStopKey and waitForPress must come from that one thread.
class WindowsHotKeys final : public HotKeys {
  public:
    bool registerStopKey() override;
    bool waitForPress() override;
    void end() override;

  private:
    // The registering thread's id once its queue exists; 0 before.
    std::atomic<std::uint32_t> thread_{0};
    std::atomic<bool> ended_{false};
};

}  // namespace quorvane::win
