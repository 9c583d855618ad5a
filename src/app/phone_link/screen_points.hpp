#pragma once

#include "app/settings/config.hpp"
#include "platform/desktop.hpp"

namespace quorvane {

// Recorded targets in Phone Link turned into windows, screen positions and clicks. The settings
// give the Phone Link window (ProcessName, WindowTitle) and RestoreCursor.

// Phone Link's window as the settings name it.
[[nodiscard]] WindowHandle phoneLinkWindow(Desktop& desktop, const AppConfig& cfg);

// The window the point was recorded in, if one with its exact title (and its process, or the
// settings' process when the point names none) exists now.
[[nodiscard]] WindowHandle pointWindow(Desktop& desktop, const AppConfig& cfg,
                                       const ScreenPoint& p);

// The point on the screen now: inside its window when that still exists (a moved window is
// followed), else where it was on the screen when recorded.
[[nodiscard]] point pointToScreen(Desktop& desktop, const AppConfig& cfg, const ScreenPoint& p);

// The window to bring forward before acting on the point: its own, else Phone Link's.
[[nodiscard]] WindowHandle targetWindow(Desktop& desktop, const AppConfig& cfg,
                                        const ScreenPoint& p);

// Clicks the point's recorded coordinates after bringing its window forward.
void clickPoint(Desktop& desktop, const AppConfig& cfg, const ScreenPoint& p);

// Clicks a screen position after bringing Phone Link's window forward.
void clickScreen(Desktop& desktop, const AppConfig& cfg, point at);

}  // namespace quorvane
