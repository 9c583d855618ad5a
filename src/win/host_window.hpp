#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop.hpp"
#include "platform/error.hpp"

namespace quorvane::win {

// The program's top-level window without its content: centred on the primary screen's work area,
// with the program's icon (resource 1), a minimum size, and a queue of work that other threads
// hand to the window thread. Everything but dispatch and close runs on the creating thread.
class HostWindow {
  public:
    // Creates and shows the window; `size` is the outer size in physical pixels.
    [[nodiscard]] static std::expected<std::unique_ptr<HostWindow>, Error> create(
        const std::wstring& title, WindowSize size);

    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    [[nodiscard]] HWND handle() const { return window_; }

    // Runs `work` on the window thread, after everything queued before it; returns at once.
    // Ignored once the window is destroyed.
    void dispatch(std::function<void()> work);

    void setMinSize(WindowSize size) { minSize_ = size; }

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

    // Told the client area's new size, and that the window became active.
    std::function<void(RECT client)> onResize;
    std::function<void()> onActivate;

  private:
    HostWindow() = default;
    static LRESULT CALLBACK procedure(HWND h, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void runQueued();

    HWND window_ = nullptr;
    WindowSize minSize_{};
    bool closed_ = false;

    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    bool wakePosted_ = false;
    bool destroyed_ = false;
};

}  // namespace quorvane::win
