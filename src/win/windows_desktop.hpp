#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop.hpp"

namespace quorvane::win {

// The Windows desktop. Every system function is looked up by name at its first use in user32,
// kernel32, gdi32, shell32 or winmm. Stateless: any thread may use it, several at once.
class WindowsDesktop final : public Desktop {
  public:
    void setDPIAware() override;

    std::string windowText(WindowHandle h) override;
    std::string windowProcessName(WindowHandle h) override;
    std::vector<winInfo> listWindows() override;
    WindowHandle foregroundWindow() override;
    WindowHandle rootWindowAt(std::int32_t x, std::int32_t y) override;
    std::optional<point> clientToScreen(WindowHandle h, point p) override;
    std::optional<point> screenToClient(WindowHandle h, point p) override;

    bool isMinimized(WindowHandle h) override;
    void restoreWindow(WindowHandle h) override;
    void attachInputTo(WindowHandle other, bool attach) override;
    void bringToTop(WindowHandle h) override;
    void setForeground(WindowHandle h) override;
    void flashWindow(WindowHandle h) override;

    int systemDpi() override;
    WindowSize screenSize() override;

    std::optional<point> cursorPos() override;
    void setCursorPos(std::int32_t x, std::int32_t y) override;
    void sendKeys(std::span<const input> inputs) override;
    std::uint16_t keyScan(char16_t unit) override;
    void pause(std::chrono::milliseconds duration) override;

    Color pixelAt(std::int32_t x, std::int32_t y) override;

    std::expected<void, Error> shellOpen(std::string_view target) override;
    void playAlert() override;
    // With the environment variable QUORVANE_TEST_MESSAGE_LOG naming a file, the box is not
    // shown: "title<TAB>text<TAB>flags" and a line feed are appended to that file (UTF-8, flags
    // in decimal), so that tests can watch the program's boxes.
    void messageBox(std::string_view title, std::string_view text, std::uint32_t flags) override;
};

// The system's text for a Windows error code, in the user's language, without the line break
// the system ends it with.
[[nodiscard]] std::string systemErrorText(std::uint32_t code);

}  // namespace quorvane::win
