#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/util/clock.hpp"
#include "platform/desktop.hpp"
#include "sim/call_sound.hpp"
#include "sim/scenario.hpp"
#include "sim/sound_device.hpp"

namespace quorvane::sim {

// One element of a window as UI Automation sees it.
struct SimElement {
    std::string name;
    std::string aid;
    std::string type;  // control type without "ControlType.", e.g. "Button"
    std::string cls;
    rect bounds;      // screen pixels
    int parent = -1;  // index of the parent in the window's list; -1 for the window itself
    bool offscreen = false;
    bool enabled = true;
    bool invokable = false;
    bool toggleable = false;
    bool selectable = false;
    bool hasValue = false;
    bool selected = false;
    std::optional<Color> color;  // what the screen shows inside `bounds`, when it shows anything
};

// A native child window (the helper finds the keyboard input site by its class).
struct SimChildWindow {
    WindowHandle handle;
    std::string cls;
};

// A top-level window as it is at one moment.
struct SimWindow {
    WindowHandle handle = noWindow;
    std::string title;
    std::string process;  // executable file name
    std::int64_t pid = 0;
    std::string cls;
    rect bounds;  // screen pixels; the whole window is client area
    bool minimized = false;
    Color background = 0;
    std::vector<SimChildWindow> children;
    std::vector<SimElement> elements;  // all descendants, every parent before its children
};

// Where a point of the screen lands: the front-most window under it that is not minimised
// (an index into the list given), and the innermost element on screen there (-1: the window).
struct SimHit {
    std::size_t window = 0;
    int element = -1;
};
[[nodiscard]] std::optional<SimHit> hitTest(const std::vector<SimWindow>& windows, point at);

enum class PhoneLinkState { notRunning, starting, noPhone, ready };

// Which posted messages Phone Link's keypad takes digits from. A window whose message loop
// translates posted key-downs makes its own characters from them; one that does not reads only
// the characters posted to it.
enum class KeyDelivery {
    character,  // WM_CHAR only
    keyDown,    // WM_KEYDOWN only
    both,       // both: a digit posted as a key-down and as a character arrives twice
};
// "char", "keydown" or "both".
[[nodiscard]] std::optional<KeyDelivery> parseKeyDelivery(std::string_view word);

struct PhoneLinkOptions {
    bool running = true;
    bool linked = true;
    // From launch until Phone Link shows its pages.
    std::chrono::milliseconds startDelay{1500};
    // The hang-up button's name (another display language shows another name).
    std::string endCallName = "通話終了";
    int contacts = 12;
    // How many contacts the list shows before the rest are scrolled out of view.
    int contactsShown = 10;
    KeyDelivery keyDelivery = KeyDelivery::character;
    // From selecting the Calls tab until its page, keypad and display, is there.
    std::chrono::milliseconds callsPageDelay{300};
};

// What the simulated call window shows about the call in progress.
struct SimCallInfo {
    int index = 0;  // 1 for the first call placed
    std::string number;
    LineStep step;
    std::string status;
    WindowHandle window = noWindow;
};

// The simulated desktop around Phone Link: Phone Link's main window (the Calls page with its
// keypad, number display and keyboard input site), its call window while a call is up, and a
// window of another program. Every call is connected to the simulated line, which plays the
// scenario's next step on the sound device. Thread-safe: the helper relay, the desktop and the
// audio reach it from their own threads. Time-driven changes (Phone Link finishing its start,
// the far end hanging up) are applied whenever the model is next touched.
class SimPhoneLink {
  public:
    using EventListener = std::function<void(const std::string&)>;

    SimPhoneLink(Scenario scenario, LineSounds sounds, std::shared_ptr<SimSoundDevice> speaker,
                 std::shared_ptr<Clock> clock, PhoneLinkOptions options = {});

    // Starts Phone Link as the shell would; brings it forward when it runs already.
    void launch();
    // The user closes Phone Link; a call in progress ends with it.
    void quit();
    // The user links a phone.
    void linkPhone();
    [[nodiscard]] PhoneLinkState state() const;

    // The top-level windows, front to back.
    [[nodiscard]] std::vector<SimWindow> windows() const;
    [[nodiscard]] std::optional<SimWindow> window(WindowHandle h) const;
    [[nodiscard]] WindowHandle foreground() const;
    // The window under the screen point that is not minimised, noWindow when only the desktop.
    [[nodiscard]] WindowHandle windowAt(point at) const;

    void minimize(WindowHandle h);
    void restore(WindowHandle h);
    // Brings the window to the front of the others and gives it the keyboard.
    void activate(WindowHandle h);
    // SetForegroundWindow called by a background process: the foreground lock refuses it unless
    // the caller used a remedy (a synthetic key press, or attaching to the foreground thread's
    // input). True when the window is in front afterwards.
    [[nodiscard]] bool activateFromBackground(WindowHandle h, bool remedy);
    [[nodiscard]] bool isMinimized(WindowHandle h) const;

    // UI Automation patterns of the element with automation id `aid` in window `h`. False when
    // there is no such element or it does not offer the pattern.
    bool invoke(WindowHandle h, std::string_view aid);
    bool toggle(WindowHandle h, std::string_view aid);
    bool select(WindowHandle h, std::string_view aid);
    bool setValue(WindowHandle h, std::string_view aid, std::string_view text);
    bool focus(WindowHandle h, std::string_view aid);

    // A window message posted to a window or child window (WM_KEYDOWN, WM_CHAR...).
    void postMessage(WindowHandle target, std::uint32_t message, std::uint64_t wParam);

    // Synthetic input: keys go to the foreground window, the button acts where it is pressed.
    void keyEvent(std::uint16_t vk, bool up);
    void charEvent(char16_t unit, bool up);
    void mouseButton(point at, bool down);

    [[nodiscard]] Color pixel(point at) const;

    // A URI or shell address opened with its default handler: "tel:…" places a call and the
    // app's shell address starts Phone Link. False when Phone Link does not handle it.
    bool open(std::string_view target);

    [[nodiscard]] std::optional<SimCallInfo> call() const;
    [[nodiscard]] int callsPlaced() const;
    // What happened, in order: one line per call, hang-up, start or stop.
    [[nodiscard]] std::vector<std::string> events() const;
    // Called with every new event line, under the model's lock: it must not call back.
    void setEventListener(EventListener listener);

    // Makes the keypad ignore posted key messages, as a Phone Link version that takes keys
    // another way would.
    void setPostedKeysIgnored(bool ignored);

    // The far end hangs up at the next read of the call window, as when a call ends while the
    // helper is reading it: the window is listed, then gone.
    void endCallAtNextRead();

  private:
    enum class Tab { messages, calls, photos };
    enum class Focus { keypad, search };

    struct Call {
        int index = 0;
        std::string number;
        LineStep step;
        Clock::time_point startedAt;
        std::optional<Clock::time_point> pickUpAt;
        std::optional<Clock::time_point> closesAt;
        WindowHandle window = noWindow;
        bool minimized = false;
        SimSoundDevice::PlaybackId playback = 0;
    };

    void advanceLocked() const;
    void eventLocked(std::string text) const;
    void endCallLocked(std::string_view how) const;
    void removeWindowLocked(WindowHandle h) const;
    [[nodiscard]] bool pageShownLocked() const;
    [[nodiscard]] bool keypadShownLocked() const;
    [[nodiscard]] bool callsPageShownLocked() const;
    [[nodiscard]] bool existsLocked(WindowHandle h) const;
    [[nodiscard]] bool isMinimizedLocked(WindowHandle h) const;
    [[nodiscard]] std::optional<SimWindow> buildLocked(WindowHandle h) const;
    void addMainElements(SimWindow& w) const;
    void addCallElements(SimWindow& w) const;
    [[nodiscard]] std::string callStatusLocked() const;
    [[nodiscard]] std::vector<SimWindow> windowsLocked() const;

    void startLocked();
    void activateLocked(WindowHandle h);
    void pressLocked(WindowHandle h, std::string_view aid, std::string_view how);
    void selectTabLocked(std::string_view aid);
    void placeCallLocked(std::string_view number, std::string_view how);
    void typeLocked(char16_t unit);
    void backspaceLocked();
    void keyLocked(std::uint16_t vk);
    void setFocusLocked(Focus focus);

    const Scenario scenario_;
    const LineSounds sounds_;
    const std::shared_ptr<SimSoundDevice> speaker_;
    const std::shared_ptr<Clock> clock_;
    const PhoneLinkOptions options_;

    mutable std::mutex mu_;
    // Changed by the passing of time, hence mutable: see advanceLocked.
    mutable std::optional<Call> call_;
    mutable std::vector<WindowHandle> zorder_;
    mutable WindowHandle foreground_ = noWindow;
    mutable std::vector<std::string> events_;
    EventListener listener_;

    bool running_ = false;
    bool linked_ = false;
    Clock::time_point shownAt_{};
    bool mainMinimized_ = false;
    bool notepadMinimized_ = false;
    Tab tab_ = Tab::calls;
    Focus focus_ = Focus::keypad;
    std::string acc_;
    bool allSelected_ = false;  // Ctrl+A in the focused field: the next key replaces it
    std::string search_;
    std::string notepadText_;
    bool postedKeysIgnored_ = false;
    mutable bool endCallAtNextRead_ = false;
    // When the Calls page last selected has appeared (or will).
    Clock::time_point callsPageAt_{};
    int calls_ = 0;
    // The numbers called so far, in the order of their first call, and how often each was.
    std::vector<std::string> numbersCalled_;
    std::map<std::string, std::size_t> callsTo_;
    bool ctrl_ = false;
    bool shift_ = false;
    bool alt_ = false;
    bool muted_ = false;
    std::optional<std::pair<WindowHandle, std::string>> pressed_;  // where the button went down
};

}  // namespace quorvane::sim
