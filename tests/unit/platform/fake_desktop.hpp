/*
 * Stands in for the real desktop in tests: a test fills the public fields with the state the code
 * should see, runs it, and compares log with the expected lines. Queries answer from those fields
 * and leave no line, while operations add one line each in call order. Some operations also change
 * the state, so a later query sees their effect. The free functions turn input records into
 * readable text and supply a keyboard layout.
 */
#pragma once

// A desktop that acts on nothing and writes down, in order, every operation that changes
// something, so tests can compare whole sequences (including which inputs went out together).

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace quorvane::testing {

inline WindowHandle handle(std::uintptr_t n) {
    return static_cast<WindowHandle>(n);
}

// digits is a minimum width, padded with zeros: 0x2B with 4 digits gives 002B. A larger value is
// printed in full.
inline std::string hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// "vk 41 down", "char 002B up", "mouse left down"; any field a well-formed record leaves at
// zero is shown when it is not, so a sloppy record cannot pass for a good one.
inline std::string describe(const input& in) {
    // Type says which member of Data is filled, so it is checked before either is read.
    if (in.Type == inputKeyboard) {
        const keybdInput& k = in.Data.Keyboard;
        const bool up = (k.Flags & keyEventKeyUp) != 0;
        const std::string direction = up ? " up" : " down";
        if (k.Time == 0 && k.ExtraInfo == 0) {
            // The flags are compared as a whole, not bit by bit, so a key record with one extra
            // flag drops through to the raw form below.
            if (k.Flags == (up ? keyEventKeyUp : 0u) && k.Scan == 0) {
                return "vk " + hex(k.Vk, 2) + direction;
            }
            // For a Unicode record the UTF-16 unit is in Scan and Vk must be zero, the reverse of
            // a virtual key record.
            if (k.Flags == (keyEventUnicode | (up ? keyEventKeyUp : 0u)) && k.Vk == 0) {
                return "char " + hex(k.Scan, 4) + direction;
            }
        }
        return "key vk=" + hex(k.Vk, 2) + " scan=" + hex(k.Scan, 4) + " flags=" + hex(k.Flags, 1) +
               " time=" + std::to_string(k.Time) + " extra=" + std::to_string(k.ExtraInfo);
    }
    if (in.Type == inputMouse) {
        const mouseInput& m = in.Data.Mouse;
        if (m.Dx == 0 && m.Dy == 0 && m.MouseData == 0 && m.Time == 0 && m.ExtraInfo == 0) {
            if (m.Flags == mouseEventMove) {
                return "mouse move";
            }
            if (m.Flags == mouseEventLeftDown) {
                return "mouse left down";
            }
            if (m.Flags == mouseEventLeftUp) {
                return "mouse left up";
            }
        }
        return "mouse dx=" + std::to_string(m.Dx) + " dy=" + std::to_string(m.Dy) +
               " data=" + std::to_string(m.MouseData) + " flags=" + hex(m.Flags, 1);
    }
    // Any other type is shown by its number alone, without reading Data.
    return "type " + std::to_string(in.Type);
}

class FakeDesktop : public Desktop {
  public:
    std::vector<winInfo> windows;
    WindowHandle foreground = noWindow;
    std::set<WindowHandle> minimized;
    // Set it to nullopt to have cursorPos report no position.
    std::optional<point> cursor = point{0, 0};
    int dpi = 96;
    WindowSize screen{1920, 1080};
    // keyScan's answers; a unit not listed has no key.
    std::map<char16_t, std::uint16_t> layout;
    std::map<std::pair<std::int32_t, std::int32_t>, Color> pixels;
    // shellOpen's failure, after it logged the target.
    std::optional<Error> shellOpenFails;

    std::vector<std::string> log;

    void setDPIAware() override { log.push_back("dpi aware"); }
    // A handle that is not in windows gives an empty title rather than an error; the process name
    // works the same way.
    std::string windowText(WindowHandle h) override {
        for (const winInfo& w : windows) {
            if (w.H == h) {
                return w.Title;
            }
        }
        return {};
    }
    std::string windowProcessName(WindowHandle h) override {
        for (const winInfo& w : windows) {
            if (w.H == h) {
                return w.Process;
            }
        }
        return {};
    }
    std::vector<winInfo> listWindows() override { return windows; }
    WindowHandle foregroundWindow() override { return foreground; }
    WindowHandle rootWindowAt(std::int32_t, std::int32_t) override { return noWindow; }
    // Client and screen coordinates are the same here, so a test can use one set of numbers for
    // both.
    std::optional<point> clientToScreen(WindowHandle, point p) override { return p; }
    std::optional<point> screenToClient(WindowHandle, point p) override { return p; }

    bool isMinimized(WindowHandle h) override { return minimized.contains(h); }
    void restoreWindow(WindowHandle h) override {
        // Drops the handle so that isMinimized answers false from here on.
        minimized.erase(h);
        log.push_back("restore " + name(h));
    }
    void attachInputTo(WindowHandle other, bool attach) override {
        log.push_back((attach ? "attach to " : "detach from ") + name(other));
    }
    void bringToTop(WindowHandle h) override { log.push_back("top " + name(h)); }
    void setForeground(WindowHandle h) override {
        // Takes effect at once, so code that checks the foreground window afterwards finds the
        // switch done.
        foreground = h;
        log.push_back("foreground " + name(h));
    }
    void flashWindow(WindowHandle h) override { log.push_back("flash " + name(h)); }

    int systemDpi() override { return dpi; }
    WindowSize screenSize() override { return screen; }

    std::optional<point> cursorPos() override { return cursor; }
    void setCursorPos(std::int32_t x, std::int32_t y) override {
        // Moves the stored cursor too, so code that reads the position back, or restores an
        // earlier one, sees consistent values.
        cursor = point{x, y};
        log.push_back("cursor " + std::to_string(x) + "," + std::to_string(y));
    }
    void sendKeys(std::span<const input> inputs) override {
        // One line per call, however many inputs it carries: pressing and releasing a key together
        // gives "send vk 41 down, vk 41 up", in two calls it gives two lines.
        std::string line = "send";
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            line += (i == 0 ? " " : ", ") + describe(inputs[i]);
        }
        log.push_back(line);
    }
    std::uint16_t keyScan(char16_t unit) override {
        const auto it = layout.find(unit);
        // 0xFFFF means that no key types the unit. Since layout starts empty, that is the answer
        // for any character until a test fills it.
        return it == layout.end() ? 0xFFFF : it->second;
    }
    void pause(std::chrono::milliseconds duration) override {
        // Nothing sleeps: the wait is only recorded in milliseconds, so tests with long pauses
        // still run at full speed.
        log.push_back("pause " + std::to_string(duration.count()));
    }

    Color pixelAt(std::int32_t x, std::int32_t y) override {
        const auto it = pixels.find({x, y});
        // A pixel no test has set reads as colorInvalid, not as black.
        return it == pixels.end() ? colorInvalid : it->second;
    }
    std::expected<void, Error> shellOpen(std::string_view target) override {
        // Logged before the failure is returned, so a failed attempt shows in the sequence as
        // well.
        log.push_back("open " + std::string(target));
        if (shellOpenFails) {
            return std::unexpected(*shellOpenFails);
        }
        return {};
    }
    void playAlert() override { log.push_back("alert"); }
    void messageBox(std::string_view title, std::string_view text, std::uint32_t flags) override {
        // The flags come last, as a decimal number.
        log.push_back("box " + std::string(title) + ": " + std::string(text) + " " +
                      std::to_string(flags));
    }

    // Gives handle 7 the name h7, as used in the log lines.
    static std::string name(WindowHandle h) {
        std::string text = "h";
        text += std::to_string(static_cast<std::uintptr_t>(h));
        return text;
    }
};

// A US keyboard layout's answers for the characters the tests type: digits and lower-case
// letters unshifted, "+" and "#" on shifted keys.
inline std::map<char16_t, std::uint16_t> usLayout() {
    std::map<char16_t, std::uint16_t> layout;
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        layout[c] = c;
    }
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        // Virtual keys for letters are the upper-case ASCII codes, so a gives 0x41; digits above
        // are their own codes.
        layout[c] = static_cast<std::uint16_t>(c - u'a' + u'A');
    }
    layout[u'+'] = 0x01BB;  // Shift + VK_OEM_PLUS
    layout[u'#'] = 0x0133;  // Shift + 3
    layout[u'-'] = 0x00BD;  // VK_OEM_MINUS
    return layout;
}

}  // namespace quorvane::testing
