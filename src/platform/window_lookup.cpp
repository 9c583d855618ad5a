/*
 * Picks a window from the desktop's list, brings a window to the front and works out window sizes
 * for the system's DPI. findWindow and scaledWindowSize fetch the live values from Desktop and
 * hand them to chooseWindow and scaleWindowSize, which work on their arguments alone. No state is
 * kept between calls.
 */
#include "platform/window_lookup.hpp"

#include <optional>

#include "platform/letter_case.hpp"

namespace quorvane {

WindowHandle chooseWindow(std::span<const winInfo> windows, std::string_view proc,
                          std::string_view titlePart, std::string_view exactTitle) {
    const std::string procLower = lowerCase(proc);
    const std::string partLower = lowerCase(titlePart);
    std::optional<WindowHandle> exact;
    const winInfo* best = nullptr;
    for (const winInfo& w : windows) {
        if (!proc.empty() && lowerCase(w.Process) != procLower) {
            continue;
        }
        // A match does not end the loop, so of several windows with this title the last one listed
        // is returned. titlePart has no say here.
        if (!exactTitle.empty() && w.Title == exactTitle) {
            exact = w.H;
        }
        const bool candidate = titlePart.empty() || !proc.empty() ||
                               lowerCase(w.Title).find(partLower) != std::string::npos;
        if (candidate && (best == nullptr || w.Area > best->Area)) {
            best = &w;
        }
    }
    if (exact) {
        return *exact;
    }
    return best != nullptr ? best->H : noWindow;
}

WindowHandle findWindow(Desktop& desktop, std::string_view proc, std::string_view titlePart,
                        std::string_view exactTitle) {
    const std::vector<winInfo> windows = desktop.listWindows();
    return chooseWindow(windows, proc, titlePart, exactTitle);
}

void focusWindow(Desktop& desktop, WindowHandle h) {
    using namespace std::chrono_literals;
    if (h == noWindow) {
        return;
    }
    if (desktop.isMinimized(h)) {
        desktop.restoreWindow(h);
    }
    const WindowHandle front = desktop.foregroundWindow();
    if (front == h) {
        return;
    }
    // The attachment must span the calls below and be undone with the same `front` handle; left in
    // place, the two threads would go on sharing their input state.
    desktop.attachInputTo(front, true);
    const input zeroMove = mouseEvent(mouseEventMove);
    desktop.sendKeys({&zeroMove, 1});
    desktop.bringToTop(h);
    desktop.setForeground(h);
    desktop.attachInputTo(front, false);
    // Lets the window become active before the caller's clicks or keys arrive.
    desktop.pause(120ms);
}

WindowSize scaleWindowSize(WindowSize size, int dpi, WindowSize screen) {
    if (dpi <= 0) {
        dpi = 96;
    }
    // 64-bit products: a large size at a high DPI must not wrap before the cap applies.
    auto scaled = [dpi](std::int32_t v) {
        return static_cast<std::int32_t>(std::int64_t{v} * dpi / 96);
    };
    // For example, 1280 x 800 at 144 DPI becomes 1920 x 1200, and on a 1920 x 1080 screen the caps
    // below cut that to 1728 x 918.
    WindowSize out{scaled(size.Width), scaled(size.Height)};
    // Multiplies before dividing, because 9 / 10 on its own is 0 in integers.
    if (screen.Width > 0 && screen.Width * 9 / 10 < out.Width) {
        out.Width = screen.Width * 9 / 10;
    }
    if (screen.Height > 0 && screen.Height * 85 / 100 < out.Height) {
        out.Height = screen.Height * 85 / 100;
    }
    return out;
}

WindowSize scaledWindowSize(Desktop& desktop, std::int32_t w, std::int32_t h) {
    return scaleWindowSize({w, h}, desktop.systemDpi(), desktop.screenSize());
}

}  // namespace quorvane
