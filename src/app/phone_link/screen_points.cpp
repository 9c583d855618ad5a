/*
 * Turns a recorded point into a window, a screen position and a click. Windows are looked up
 * afresh on each call. When the point's own window is not found, the position falls back to the
 * recorded absolute coordinates and the focus to Phone Link's window.
 */
#include "app/phone_link/screen_points.hpp"

#include "platform/letter_case.hpp"
#include "platform/synthetic_input.hpp"
#include "platform/window_lookup.hpp"

namespace quorvane {

WindowHandle phoneLinkWindow(Desktop& desktop, const AppConfig& cfg) {
    return findWindow(desktop, cfg.ProcessName, cfg.WindowTitle, "");
}

WindowHandle pointWindow(Desktop& desktop, const AppConfig& cfg, const ScreenPoint& p) {
    if (p.WinTitle.empty()) {
        return noWindow;
    }
    const std::string& process = p.Process.empty() ? cfg.ProcessName : p.Process;
    // The first match in list order wins. With no process in the point or the settings, the title
    // alone decides.
    for (const winInfo& w : desktop.listWindows()) {
        if (w.Title == p.WinTitle && (process.empty() || equalsIgnoringCase(w.Process, process))) {
            return w.H;
        }
    }
    return noWindow;
}

point pointToScreen(Desktop& desktop, const AppConfig& cfg, const ScreenPoint& p) {
    const WindowHandle h = pointWindow(desktop, cfg, p);
    if (h != noWindow) {
        // The conversion can fail although the window was found; the absolute position below then
        // serves as well.
        if (const auto onScreen = desktop.clientToScreen(h, point{p.X, p.Y})) {
            return *onScreen;
        }
    }
    return point{p.AbsX, p.AbsY};
}

WindowHandle targetWindow(Desktop& desktop, const AppConfig& cfg, const ScreenPoint& p) {
    const WindowHandle own = pointWindow(desktop, cfg, p);
    return own != noWindow ? own : phoneLinkWindow(desktop, cfg);
}

void clickPoint(Desktop& desktop, const AppConfig& cfg, const ScreenPoint& p) {
    // Focus comes first, so the position is worked out after any move that bringing the window
    // forward causes.
    focusWindow(desktop, targetWindow(desktop, cfg, p));
    const point at = pointToScreen(desktop, cfg, p);
    clickAt(desktop, at.X, at.Y, cfg.RestoreCursor);
}

void clickScreen(Desktop& desktop, const AppConfig& cfg, point at) {
    focusWindow(desktop, phoneLinkWindow(desktop, cfg));
    clickAt(desktop, at.X, at.Y, cfg.RestoreCursor);
}

}  // namespace quorvane
