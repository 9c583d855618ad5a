#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/util/clock.hpp"
#include "platform/desktop.hpp"
#include "sim/phone_link.hpp"

namespace quorvane::sim {

// The desktop port on the simulated Phone Link: its windows, their pixels, the mouse and the
// keyboard (a Japanese layout for the keys that matter), the shell for tel: links and Phone
// Link's shell address. Sounds, flashing and message boxes are only counted, the last also
// written to standard error.
class SimDesktop final : public Desktop {
  public:
    SimDesktop(std::shared_ptr<SimPhoneLink> phoneLink, std::shared_ptr<Clock> clock);

    void setDPIAware() override {}

    std::string windowText(WindowHandle h) override;
    std::string windowProcessName(WindowHandle h) override;
    std::vector<winInfo> listWindows() override;
    WindowHandle foregroundWindow() override;
    WindowHandle rootWindowAt(std::int32_t x, std::int32_t y) override;
    std::optional<point> clientToScreen(WindowHandle h, point p) override;
    std::optional<point> screenToClient(WindowHandle h, point p) override;

    bool isMinimized(WindowHandle h) override;
    void restoreWindow(WindowHandle h) override;
    void attachInputTo(WindowHandle, bool) override {}
    void bringToTop(WindowHandle h) override;
    void setForeground(WindowHandle h) override;
    void flashWindow(WindowHandle h) override;

    int systemDpi() override { return 96; }
    WindowSize screenSize() override;

    std::optional<point> cursorPos() override;
    void setCursorPos(std::int32_t x, std::int32_t y) override;
    void sendKeys(std::span<const input> inputs) override;
    std::uint16_t keyScan(char16_t unit) override;
    void pause(std::chrono::milliseconds duration) override;

    Color pixelAt(std::int32_t x, std::int32_t y) override;

    std::expected<void, Error> shellOpen(std::string_view target) override;
    void playAlert() override;
    void messageBox(std::string_view title, std::string_view text, std::uint32_t flags) override;

    [[nodiscard]] int alertsPlayed() const;
    [[nodiscard]] std::vector<WindowHandle> flashed() const;
    [[nodiscard]] std::vector<std::string> opened() const;

  private:
    std::shared_ptr<SimPhoneLink> phoneLink_;
    std::shared_ptr<Clock> clock_;

    mutable std::mutex mu_;
    point cursor_{960, 540};
    int alerts_ = 0;
    std::vector<WindowHandle> flashed_;
    std::vector<std::string> opened_;
};

}  // namespace quorvane::sim
