#pragma once

#include "app/status_push.hpp"

namespace quorvane::win {

// Ctrl+Alt+S registered for no window: its presses arrive in the message queue of the thread
// that registered it, so both calls must come from that one thread.
class WindowsHotKeys final : public HotKeys {
  public:
    bool registerStopKey() override;
    bool waitForPress() override;
};

}  // namespace quorvane::win
