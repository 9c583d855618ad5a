#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/input_record.hpp"

namespace quorvane {

// A top-level window; the zero handle means "no window".
enum class WindowHandle : std::uintptr_t {};
inline constexpr WindowHandle noWindow{};

struct point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const point&, const point&) = default;
};

struct rect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const rect&, const rect&) = default;
};

// One listed window. Process is the executable's file name ("PhoneExperienceHost.exe"), empty
// when it cannot be read; Area is the client area in pixels.
struct winInfo {
    WindowHandle H = noWindow;
    std::string Title;
    std::string Process;
    std::int32_t Area = 0;
};

struct WindowSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// A colour as the system stores it: red in bits 0-7, green 8-15, blue 16-23.
using Color = std::uint32_t;
inline constexpr Color colorInvalid = 0xFFFFFFFF;

inline constexpr std::uint32_t messageBoxError = 16;
inline constexpr std::uint32_t messageBoxInformation = 64;

// The desktop as the program touches it. Each operation is one system facility; the rules built
// on top of them (window choice, focusing, clicks, typing, key combinations) are in
// window_lookup.hpp and synthetic_input.hpp, so they are the same on every desktop.
// Texts are UTF-8. Coordinates are physical screen pixels. Nothing here reports failure except
// shellOpen: a lookup that fails gives empty text or no window, an action that fails is ignored.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // Declares per-monitor DPI awareness where the system offers it.
    virtual void setDPIAware() = 0;

    [[nodiscard]] virtual std::string windowText(WindowHandle h) = 0;
    [[nodiscard]] virtual std::string windowProcessName(WindowHandle h) = 0;
    // The visible top-level windows that have a title, front to back.
    [[nodiscard]] virtual std::vector<winInfo> listWindows() = 0;
    [[nodiscard]] virtual WindowHandle foregroundWindow() = 0;
    // The top-level window under the screen point.
    [[nodiscard]] virtual WindowHandle rootWindowAt(std::int32_t x, std::int32_t y) = 0;
    [[nodiscard]] virtual std::optional<point> clientToScreen(WindowHandle h, point p) = 0;
    [[nodiscard]] virtual std::optional<point> screenToClient(WindowHandle h, point p) = 0;

    // The pieces of bringing a window forward (see focusWindow).
    [[nodiscard]] virtual bool isMinimized(WindowHandle h) = 0;
    virtual void restoreWindow(WindowHandle h) = 0;
    // Joins (or leaves) the input queue of the thread owning `other`, for the calling thread.
    virtual void attachInputTo(WindowHandle other, bool attach) = 0;
    virtual void bringToTop(WindowHandle h) = 0;
    virtual void setForeground(WindowHandle h) = 0;
    // Flashes the caption and taskbar button until the window comes to the foreground.
    virtual void flashWindow(WindowHandle h) = 0;

    // The system DPI, 0 when the system cannot tell.
    [[nodiscard]] virtual int systemDpi() = 0;
    // The primary screen's size; zero parts when unknown.
    [[nodiscard]] virtual WindowSize screenSize() = 0;

    [[nodiscard]] virtual std::optional<point> cursorPos() = 0;
    virtual void setCursorPos(std::int32_t x, std::int32_t y) = 0;
    // Hands the records to the system's input queue as one uninterrupted batch.
    virtual void sendKeys(std::span<const input> inputs) = 0;
    // The key typing this UTF-16 unit on the current keyboard layout: virtual key in the low
    // byte, needed shift state in the high byte; 0xFFFF when no key types it.
    [[nodiscard]] virtual std::uint16_t keyScan(char16_t unit) = 0;
    // The fixed pauses of synthetic input go through here so that tests need not wait.
    virtual void pause(std::chrono::milliseconds duration) = 0;

    // The screen pixel's colour; colorInvalid when it cannot be read.
    [[nodiscard]] virtual Color pixelAt(std::int32_t x, std::int32_t y) = 0;

    // Opens a file, folder or URI with its default handler.
    [[nodiscard]] virtual std::expected<void, Error> shellOpen(std::string_view target) = 0;
    // Starts the system's exclamation sound and returns at once.
    virtual void playAlert() = 0;
    // Shows a message box without owner and returns when the user closes it.
    virtual void messageBox(std::string_view title, std::string_view text, std::uint32_t flags) = 0;
};

}  // namespace quorvane
