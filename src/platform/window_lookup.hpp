#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/desktop.hpp"

namespace quorvane {

// The window of process `proc` (letter case ignored) whose title is `exactTitle`, else the
// largest candidate: with a process name every window of that process, without one every window
// whose title contains `titlePart` (letter case ignored). On equal areas the earlier one wins.
// Empty arguments do not filter.
[[nodiscard]] WindowHandle chooseWindow(std::span<const winInfo> windows, std::string_view proc,
                                        std::string_view titlePart, std::string_view exactTitle);

[[nodiscard]] WindowHandle findWindow(Desktop& desktop, std::string_view proc,
                                      std::string_view titlePart, std::string_view exactTitle);

// Brings the window to the foreground even while this program is in the background: the system
// lets only the process with the latest input change the foreground, so this thread borrows the
// foreground thread's input queue and sends a mouse move of zero. Does nothing for noWindow.
void focusWindow(Desktop& desktop, WindowHandle h);

// A size in 96-DPI units scaled to `dpi` (96 when 0 or less) and capped at 90 % of the screen's
// width and 85 % of its height; a screen part of 0 or less does not cap.
[[nodiscard]] WindowSize scaleWindowSize(WindowSize size, int dpi, WindowSize screen);

[[nodiscard]] WindowSize scaledWindowSize(Desktop& desktop, std::int32_t w, std::int32_t h);

}  // namespace quorvane
