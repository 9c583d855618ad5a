#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/error.hpp"
#include "platform/serial_work_queue.hpp"

namespace quorvane::win {

// The program's top-level window without its content: centred on the primary screen's work area,
// with the program's icon (resource 1), a minimum size that follows the monitor's DPI, and a
// queue of work that other threads hand to the window thread, run one item at a time. Its
// background is painted in the content's own colour and never over its child windows, so that
// resizing shows no white. Everything but dispatch and close runs on the creating thread.
class HostWindow {
  public:
    // Creates and shows the window; `size` is the outer size in physical pixels, `background`
    // the colour of what the content shows before it has painted.
    [[nodiscard]] static std::expected<std::unique_ptr<HostWindow>, Error> create(
        const std::wstring& title, WindowSize size, COLORREF background);

    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    [[nodiscard]] HWND handle() const { return window_; }

    // Runs `work` on the window thread, after everything queued before it and never inside
    // another item's run (an item that pumps messages holds the rest back); returns at once.
    // Ignored once the window is destroyed.
    void dispatch(std::function<void()> work);

    // The outer size below which the user cannot shrink the window, in pixels at the window's
    // present DPI; it is scaled along when the window moves to a monitor of another DPI.
    void setMinSize(WindowSize size);

    // The message loop: returns once the window has been closed (by the user or close()).
    void run();

    // Ends run() from any thread, as the user's closing would: the window hides at once and is
    // taken down only by destroy().
    void close();

    [[nodiscard]] bool closed() const { return closed_; }

    // Drops queued work and takes the window down.
    void destroy();

    // Handles this thread's messages until `done` holds, the window closes or `limit` passes;
    // for steps that finish through callbacks. True when `done` held.
    [[nodiscard]] bool pumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit);

    // Gives the keyboard focus to the content whenever the window itself receives it (the
    // default handling of an activation puts it on the bare window), and at once when the
    // window holds it now. Empty: the window keeps the focus.
    void setFocusContent(std::function<void()> moveFocus);

    // The client area's new size, while the window is not minimised.
    std::function<void(RECT client)> onResize;
    // The window was minimised (false) or shown again after that (true).
    std::function<void(bool visible)> onVisibility;
    // The window moved on the screen.
    std::function<void()> onMoved;
    // Windows is ending the session. Runs on a thread of its own while the window thread goes on
    // handling its messages (the stop path may need the window: a modal box of another thread,
    // a script for the page), and the message is answered once it has returned: Windows may end
    // the process right after that.
    std::function<void()> onEndingSession;

  private:
    HostWindow() = default;
    static LRESULT CALLBACK procedure(HWND h, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void wake();
    void endSession();
    void focusContent();
    [[nodiscard]] WindowSize minSizeNow() const;

    HWND window_ = nullptr;
    std::atomic<HWND> wakeTarget_ = nullptr;
    std::unique_ptr<HBRUSH__, decltype(&DeleteObject)> background_{nullptr, &DeleteObject};
    WindowSize minSize_{};
    int minSizeDpi_ = 96;
    int dpi_ = 96;
    bool closed_ = false;
    bool minimised_ = false;
    bool movingFocus_ = false;
    std::function<void()> focusContent_;
    SerialWorkQueue queue_;
};

// For a second start of the program: brings the visible main window of that title (of another
// process or this one) to the front, restored when it was minimised. False when there is none.
[[nodiscard]] bool showMainWindow(const std::wstring& title);

// `size` given at `fromDpi`, at `toDpi`, rounded to whole pixels.
[[nodiscard]] WindowSize sizeAtDpi(WindowSize size, int fromDpi, int toDpi);

}  // namespace quorvane::win
