/*
 * Answers the desktop port from the simulated Phone Link: questions about windows, pixels and
 * focus are passed on to it, and mouse and key records are turned into its events. The cursor
 * position and the record of alerts, flashed windows and opened targets are kept here under a
 * mutex, which is never held during a call into Phone Link. A click takes two steps, since
 * setCursorPos decides where the buttons sent by sendKeys land.
 */
#include "sim/sim_desktop.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/paths.hpp"
#include "sim/phone_link_layout.hpp"

namespace quorvane::sim {

SimDesktop::SimDesktop(std::shared_ptr<SimPhoneLink> phoneLink, std::shared_ptr<Clock> clock)
    : phoneLink_(std::move(phoneLink)), clock_(std::move(clock)) {}

// A handle that names no window gives an empty string, the same as a window without a title.
std::string SimDesktop::windowText(WindowHandle h) {
    const auto w = phoneLink_->window(h);
    return w ? w->title : std::string();
}

std::string SimDesktop::windowProcessName(WindowHandle h) {
    const auto w = phoneLink_->window(h);
    return w ? w->process : std::string();
}

// Windows without a title are left out. The area is that of the whole bounds, as simulated windows
// have no frame: 400 by 300 gives 120000.
std::vector<winInfo> SimDesktop::listWindows() {
    std::vector<winInfo> out;
    for (const SimWindow& w : phoneLink_->windows()) {
        if (w.title.empty()) {
            continue;
        }
        // A minimised window has no client area to speak of.
        const std::int32_t area =
            w.minimized ? 0 : (w.bounds.Right - w.bounds.Left) * (w.bounds.Bottom - w.bounds.Top);
        out.push_back({w.handle, w.title, w.process, area});
    }
    return out;
}

WindowHandle SimDesktop::foregroundWindow() {
    return phoneLink_->foreground();
}

WindowHandle SimDesktop::rootWindowAt(std::int32_t x, std::int32_t y) {
    return phoneLink_->windowAt({x, y});
}

// The client area begins at the top left corner of the bounds: in a window at (100, 50) the client
// point (10, 20) is (110, 70) on the screen. screenToClient does the reverse, and both give none
// for an unknown window.
std::optional<point> SimDesktop::clientToScreen(WindowHandle h, point p) {
    const auto w = phoneLink_->window(h);
    if (!w) {
        return std::nullopt;
    }
    return point{p.X + w->bounds.Left, p.Y + w->bounds.Top};
}

std::optional<point> SimDesktop::screenToClient(WindowHandle h, point p) {
    const auto w = phoneLink_->window(h);
    if (!w) {
        return std::nullopt;
    }
    return point{p.X - w->bounds.Left, p.Y - w->bounds.Top};
}

bool SimDesktop::isMinimized(WindowHandle h) {
    return phoneLink_->isMinimized(h);
}

void SimDesktop::restoreWindow(WindowHandle h) {
    phoneLink_->restore(h);
}

// Raising a window and giving it the focus are one and the same here, so this does what
// setForeground does.
void SimDesktop::bringToTop(WindowHandle h) {
    phoneLink_->activate(h);
}

void SimDesktop::setForeground(WindowHandle h) {
    phoneLink_->activate(h);
}

// Each call is kept in order, repeats included.
void SimDesktop::flashWindow(WindowHandle h) {
    std::lock_guard lock(mu_);
    flashed_.push_back(h);
}

WindowSize SimDesktop::screenSize() {
    return layout::kScreen;
}

std::optional<point> SimDesktop::cursorPos() {
    std::lock_guard lock(mu_);
    return cursor_;
}

// Held on the screen: with a width of 1920, x = 2500 becomes 1919 and x = -5 becomes 0.
void SimDesktop::setCursorPos(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mu_);
    cursor_ = {std::clamp(x, 0, layout::kScreen.Width - 1),
               std::clamp(y, 0, layout::kScreen.Height - 1)};
}

// Records are handled in order. Mouse records without a left button flag are skipped, moves among
// them, and a position inside a record is not used.
void SimDesktop::sendKeys(std::span<const input> inputs) {
    for (const input& record : inputs) {
        if (record.Type == inputMouse) {
            const std::uint32_t flags = record.Data.Mouse.Flags;
            if ((flags & (mouseEventLeftDown | mouseEventLeftUp)) == 0) {
                continue;
            }
            // The simulated cursor always has a position, so the result can be read without a
            // check.
            const point at = *cursorPos();
            // Press comes before release, so one record with both flags makes a full click.
            if ((flags & mouseEventLeftDown) != 0) {
                phoneLink_->mouseButton(at, true);
            }
            if ((flags & mouseEventLeftUp) != 0) {
                phoneLink_->mouseButton(at, false);
            }
        } else if (record.Type == inputKeyboard) {
            const keybdInput& key = record.Data.Keyboard;
            const bool up = (key.Flags & keyEventKeyUp) != 0;
            // With the Unicode flag the scan field carries a UTF-16 unit instead of a scan code,
            // and the virtual key is not looked at.
            if ((key.Flags & keyEventUnicode) != 0) {
                phoneLink_->charEvent(static_cast<char16_t>(key.Scan), up);
            } else {
                phoneLink_->keyEvent(key.Vk, up);
            }
        }
    }
}

// The low byte is the virtual key and 0x100 stands for Shift, as in VkKeyScan: "a" gives 0x41, "A"
// 0x141 and "#" 0x133. Digits and capitals have their character code as key code. 0xFFFF means
// that no key types the character.
std::uint16_t SimDesktop::keyScan(char16_t unit) {
    // A Japanese keyboard: digits and small letters unshifted; capitals, "#", "*" and "+" need
    // Shift; other characters have no key.
    constexpr std::uint16_t shift = 0x100;
    if (unit >= u'0' && unit <= u'9') {
        return unit;
    }
    if (unit >= u'a' && unit <= u'z') {
        return static_cast<std::uint16_t>(unit - u'a' + 'A');
    }
    if (unit >= u'A' && unit <= u'Z') {
        return static_cast<std::uint16_t>(shift | unit);
    }
    switch (unit) {
        case u' ':
            return 0x20;
        case u'-':
            return 0xBD;
        case u'#':
            return shift | '3';
        case u'*':
            return shift | 0xBA;
        case u'+':
            return shift | 0xBB;
        default:
            return 0xFFFF;
    }
}

void SimDesktop::pause(std::chrono::milliseconds duration) {
    (void)clock_->sleep(duration);
}

Color SimDesktop::pixelAt(std::int32_t x, std::int32_t y) {
    return phoneLink_->pixel({x, y});
}

// The target is noted before it is tried, so opened() also lists those that failed. Phone Link is
// asked first, then the file system.
std::expected<void, Error> SimDesktop::shellOpen(std::string_view target) {
    {
        std::lock_guard lock(mu_);
        opened_.emplace_back(target);
    }
    if (phoneLink_->open(target)) {
        return {};
    }
    // With an error code exists does not throw; a path that cannot be examined counts as not
    // found.
    std::error_code error;
    if (std::filesystem::exists(pathFromUtf8(target), error)) {
        return {};  // a folder or file: nothing to show in the simulation
    }
    return std::unexpected(Error{"指定されたファイルが見つかりません。"});
}

void SimDesktop::playAlert() {
    std::lock_guard lock(mu_);
    ++alerts_;
}

// Returns at once instead of waiting for an answer. The lengths are passed along because a
// string_view need not end in a zero byte.
void SimDesktop::messageBox(std::string_view title, std::string_view text, std::uint32_t) {
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
}

int SimDesktop::alertsPlayed() const {
    std::lock_guard lock(mu_);
    return alerts_;
}

// Returns a copy, as opened() does, so the caller can go through it while other threads add to the
// list.
std::vector<WindowHandle> SimDesktop::flashed() const {
    std::lock_guard lock(mu_);
    return flashed_;
}

std::vector<std::string> SimDesktop::opened() const {
    std::lock_guard lock(mu_);
    return opened_;
}

}  // namespace quorvane::sim
