#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/application/app.hpp"
#include "app/helper/helper_client.hpp"
#include "app/util/background_tasks.hpp"
#include "app/util/clock.hpp"
#include "platform/desktop.hpp"

namespace quorvane {

// A Windows colour value (red in the lowest byte) as 0xRRGGBB.
[[nodiscard]] constexpr std::uint32_t bgr2rgb(Color color) {
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// Records where Phone Link's number field, call and hang-up buttons are, or which window is
// Phone Link's, by hovering: after a three-second countdown on the page it captures the cursor
// position, the window under it (for "window" the foreground window), the colour there and the
// UI element under it, and stores the result in the settings. One recording runs at a time.
class PointRecorder {
  public:
    // `ownProcess` is the file name of the program's own executable, which is never recorded.
    PointRecorder(App& app, Desktop& desktop, HelperClient& helper, Clock& clock,
                  std::string ownProcess);
    // Ends a recording in progress at its next countdown step and waits for it.
    ~PointRecorder();
    PointRecorder(const PointRecorder&) = delete;
    PointRecorder& operator=(const PointRecorder&) = delete;

    // Starts the recording of `kind` ("number", "call", "hangup" or "window") on a task of its
    // own and returns at once; does nothing while a recording runs.
    void recordPoint(std::string kind);

    // Waits until the recordings started so far have ended.
    void waitForTasks();

  private:
    void record(const std::string& kind, const StopSignal& stop);
    void countdown(const std::string& kind, int secondsLeft);

    App& app_;
    Desktop& desktop_;
    HelperClient& helper_;
    Clock& clock_;
    const std::string ownProcess_;
    // Last, so that its tasks end before the members they use go.
    BackgroundTasks tasks_;
};

}  // namespace quorvane
