/*
 * Imitates Phone Link, a Notepad window and the desktop around them as one state behind a mutex.
 * Windows are not stored: each query builds them afresh from the state, and hit tests, pixels and
 * automation calls work on that snapshot. Clicks, invocations, keys, posted messages and tel:
 * links arrive by different ways but meet in the same few helpers, and each attempt to dial ends
 * in placeCallLocked. Time passes only when somebody asks, because there is no thread here.
 * Methods ending in Locked expect the caller to hold the mutex.
 */
#include "sim/phone_link.hpp"

#include <algorithm>

#include "platform/letter_case.hpp"
#include "platform/utf16.hpp"
#include "sim/phone_link_layout.hpp"

namespace quorvane::sim {
namespace {

using namespace layout;

constexpr std::uint32_t kWmKeyDown = 0x100;
constexpr std::uint32_t kWmChar = 0x102;
constexpr std::uint16_t kVkBack = 0x08;
constexpr std::uint16_t kVkReturn = 0x0D;

// open() compares this address exactly, letter case included, unlike the "tel:" prefix.
constexpr std::string_view kShellAddress =
    "shell:AppsFolder\\Microsoft.YourPhone_8wekyb3d8bbwe!App";

// The keypad: label, automation id, row, column.
struct Key {
    char ch;
    std::string_view aid;
    int row;
    int column;
};
constexpr Key kKeys[] = {
    {'1', "DialPadKey1", 0, 0},    {'2', "DialPadKey2", 0, 1}, {'3', "DialPadKey3", 0, 2},
    {'4', "DialPadKey4", 1, 0},    {'5', "DialPadKey5", 1, 1}, {'6', "DialPadKey6", 1, 2},
    {'7', "DialPadKey7", 2, 0},    {'8', "DialPadKey8", 2, 1}, {'9', "DialPadKey9", 2, 2},
    {'*', "DialPadKeyStar", 3, 0}, {'0', "DialPadKey0", 3, 1}, {'#', "DialPadKeyPound", 3, 2},
};

bool dialable(char32_t c) {
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+';
}

// Punctuation and spaces are dropped, so "03-1234" becomes "031234". Going through unsigned char
// keeps the bytes of non-ASCII text above the ranges that dialable() accepts.
std::string dialableOnly(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (dialable(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

// The right and bottom edges are outside: a rectangle from 0 to 100 holds 99 but not 100, so two
// that share an edge never both claim a point.
bool contains(const rect& r, point p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// Pads the position, counted from 1, to four digits: 0 gives "0312340001" and 41 gives
// "0312340042". The padding length is unsigned, so i + 1 must not have more than four digits.
std::string contactNumber(int i) {
    const std::string n = std::to_string(i + 1);
    return "031234" + std::string(4 - n.size(), '0') + n;
}

bool isDigit(std::uint64_t code) {
    return code >= '0' && code <= '9';
}

// Multiplying first keeps the fractions of a second that an integer division would drop. The
// product fits 64 bits up to about 9.2 thousand million frames.
std::chrono::nanoseconds framesToTime(std::int64_t frames) {
    return std::chrono::nanoseconds(frames * 1'000'000'000 / kLineRate);
}

// "%41" and the like in a tel: link, as a browser would write "+".
std::string percentDecoded(std::string_view text) {
    // "%2B81" becomes "+81". A "%" with fewer than two characters after it is copied as it stands.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex(text.substr(i + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Removes one whole UTF-8 character: bytes of the form 10xxxxxx are continuations, so the loop
// goes on until it has taken the leading byte. "あ" takes three rounds. Empty text stays empty.
void popCodePoint(std::string& text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((byte & 0xC0) != 0x80) {
            break;
        }
    }
}

const SimElement* findIn(const SimWindow& w, std::string_view aid) {
    for (const SimElement& e : w.elements) {
        if (e.aid == aid) {
            return &e;
        }
    }
    return nullptr;
}

// Adds elements to a window while turning client coordinates into screen coordinates. The index
// that add() returns serves as the parent of later elements, so a parent has to be added before
// its children; hitTest relies on that order as well.
class ElementList {
  public:
    explicit ElementList(SimWindow& w) : w_(w), origin_{w.bounds.Left, w.bounds.Top} {}

    int add(SimElement e, rect client, int parent = -1) {
        e.bounds = offset(client, origin_);
        e.parent = parent;
        w_.elements.push_back(std::move(e));
        return static_cast<int>(w_.elements.size()) - 1;
    }

  private:
    SimWindow& w_;
    point origin_;
};

SimElement element(std::string_view type, std::string_view cls, std::string name,
                   std::string_view aid) {
    SimElement e;
    e.type = std::string(type);
    e.cls = std::string(cls);
    e.name = std::move(name);
    e.aid = std::string(aid);
    return e;
}

SimElement button(std::string name, std::string_view aid, std::optional<Color> color) {
    SimElement e = element("Button", "Button", std::move(name), aid);
    e.invokable = true;
    e.color = color;
    return e;
}

SimElement text(std::string name, std::string_view aid) {
    return element("Text", "TextBlock", std::move(name), aid);
}

// UI Automation reports every element of a minimised window as off screen.
void reportMinimisedAsOffscreen(SimWindow& w) {
    if (w.minimized) {
        for (SimElement& e : w.elements) {
            e.offscreen = true;
        }
    }
}

}  // namespace

// Expects the windows from front to back and stops at the first one under the point that is not
// minimised, so a window behind it is never hit. Elements that are off screen are passed over. An
// element index of -1 means the bare window.
std::optional<SimHit> hitTest(const std::vector<SimWindow>& windows, point at) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const SimWindow& w = windows[i];
        if (w.minimized || !contains(w.bounds, at)) {
            continue;
        }
        // Children come after their parents, so the last element there is the innermost.
        int innermost = -1;
        for (std::size_t e = 0; e < w.elements.size(); ++e) {
            if (!w.elements[e].offscreen && contains(w.elements[e].bounds, at)) {
                innermost = static_cast<int>(e);
            }
        }
        return SimHit{i, innermost};
    }
    return std::nullopt;
}

std::optional<KeyDelivery> parseKeyDelivery(std::string_view word) {
    if (word == "char") {
        return KeyDelivery::character;
    }
    if (word == "keydown") {
        return KeyDelivery::keyDown;
    }
    if (word == "both") {
        return KeyDelivery::both;
    }
    return std::nullopt;
}

// running_ and linked_ read options_, and shownAt_ reads clock_, so those members must be declared
// earlier in the class. An app that is running from the beginning shows its page at once, without
// startDelay.
SimPhoneLink::SimPhoneLink(Scenario scenario, LineSounds sounds,
                           std::shared_ptr<SimSoundDevice> speaker, std::shared_ptr<Clock> clock,
                           PhoneLinkOptions options)
    : scenario_(std::move(scenario)),
      sounds_(std::move(sounds)),
      speaker_(std::move(speaker)),
      clock_(std::move(clock)),
      options_(std::move(options)),
      running_(options_.running),
      linked_(options_.linked),
      shownAt_(clock_->now()) {
    if (running_) {
        zorder_.push_back(kMainWindow);
        foreground_ = kMainWindow;
    }
    // Added last and therefore at the back: zorder_ runs from front to back.
    zorder_.push_back(kNotepadWindow);
}

// ---------------------------------------------------------------------------------------------
// Time and bookkeeping

void SimPhoneLink::advanceLocked() const {
    // Ends a call whose closing time has passed. This happens at the next call of a method that
    // begins with it, so the sound, the window and the event all last until then. It is const
    // because plain queries need it too.
    if (call_ && call_->closesAt && clock_->now() >= *call_->closesAt) {
        endCallLocked("the far end");
    }
}

// The listener runs while the mutex is held, so it must not call back into this object.
void SimPhoneLink::eventLocked(std::string line) const {
    events_.push_back(line);
    if (listener_) {
        listener_(events_.back());
    }
}

// The call's window and index are still needed for the clean-up and the event, so call_ is cleared
// last. Without a call nothing happens, which lets quit() use it unconditionally.
void SimPhoneLink::endCallLocked(std::string_view how) const {
    if (!call_) {
        return;
    }
    speaker_->stop(call_->playback);
    removeWindowLocked(call_->window);
    eventLocked("call " + std::to_string(call_->index) + " ended by " + std::string(how));
    call_.reset();
}

void SimPhoneLink::removeWindowLocked(WindowHandle h) const {
    // When the window in front goes, the keyboard passes to the next one from the front that is
    // not minimised, or to none.
    std::erase(zorder_, h);
    if (foreground_ == h) {
        foreground_ = noWindow;
        for (const WindowHandle other : zorder_) {
            if (!isMinimizedLocked(other)) {
                foreground_ = other;
                break;
            }
        }
    }
}

bool SimPhoneLink::isMinimizedLocked(WindowHandle h) const {
    if (h == kMainWindow) {
        return mainMinimized_;
    }
    if (h == kNotepadWindow) {
        return notepadMinimized_;
    }
    return call_ && call_->window == h && call_->minimized;
}

bool SimPhoneLink::pageShownLocked() const {
    return running_ && clock_->now() >= shownAt_;
}

// A minimised main window still counts as showing its keypad, so keys posted to its input site go
// on working. Keyboard input is stricter and also asks for the foreground.
bool SimPhoneLink::keypadShownLocked() const {
    return pageShownLocked() && linked_ && tab_ == Tab::calls && callsPageShownLocked();
}

bool SimPhoneLink::callsPageShownLocked() const {
    return clock_->now() >= callsPageAt_;
}

bool SimPhoneLink::existsLocked(WindowHandle h) const {
    return std::find(zorder_.begin(), zorder_.end(), h) != zorder_.end();
}

// ---------------------------------------------------------------------------------------------
// What the windows show

std::optional<SimWindow> SimPhoneLink::buildLocked(WindowHandle h) const {
    // Returns a copy made from the present state, so it stays valid, though it may grow old, after
    // the mutex is released.
    if (!existsLocked(h)) {
        return std::nullopt;
    }
    SimWindow w;
    w.handle = h;
    w.minimized = isMinimizedLocked(h);
    if (h == kNotepadWindow) {
        w.title = std::string(kNotepadTitle);
        w.process = std::string(kNotepadProcess);
        w.pid = kNotepadProcessId;
        w.cls = "Notepad";
        w.bounds = kNotepadRect;
        w.background = kNotepadColor;
        SimElement edit = element("Edit", "RichEditD2DPT", "テキスト エディター", "RichEditD2DPT");
        edit.hasValue = true;
        ElementList(w).add(std::move(edit), box(0, 0, kNotepadRect.Right - kNotepadRect.Left,
                                                kNotepadRect.Bottom - kNotepadRect.Top));
        reportMinimisedAsOffscreen(w);
        return w;
    }
    w.process = std::string(kProcess);
    w.pid = kProcessId;
    w.cls = std::string(kWindowClass);
    if (h == kMainWindow) {
        w.title = std::string(kMainTitle);
        w.bounds = kMainRect;
        w.background = kMainColor;
        w.children = {{kBridgeWindow, "Windows.UI.Composition.DesktopWindowContentBridge"},
                      {kInputSite, "InputSiteWindowClass"}};
        addMainElements(w);
    } else {
        // The only other handle that gets into zorder_ is the call's, and endCallLocked removes it
        // before clearing call_. addCallElements can therefore use call_ unchecked.
        w.title = std::string(kCallTitle);
        w.bounds = kCallRect;
        w.background = kCallColor;
        addCallElements(w);
    }
    reportMinimisedAsOffscreen(w);
    return w;
}

// The page appears in stages, and each return leaves out what a reader could not find yet: first
// the loading text, then the request to link a phone, then the tabs, then the content of the
// chosen tab.
void SimPhoneLink::addMainElements(SimWindow& w) const {
    ElementList list(w);
    if (!pageShownLocked()) {
        list.add(text("読み込んでいます…", "LoadingText"), box(350, 340, 200, 40));
        return;
    }
    if (!linked_) {
        list.add(text("スマートフォンとこの PC を連携しましょう", "LinkTitle"),
                 box(250, 300, 400, 40));
        list.add(button("スマートフォンを連携", "LinkPhoneButton", kCallButtonColor), kLinkButton);
        return;
    }
    const int nav = list.add(element("List", "ListView", "", "NavigationView"), box(0, 0, 900, 72));
    const struct {
        std::string_view name;
        std::string_view aid;
        rect r;
        Tab tab;
    } tabs[] = {{"メッセージ", "MessagingNodeAutomationId", kMessagesTab, Tab::messages},
                {"通話", "CallingNodeAutomationId", kCallsTab, Tab::calls},
                {"写真", "PhotosNodeAutomationId", kPhotosTab, Tab::photos}};
    for (const auto& t : tabs) {
        SimElement item = element("ListItem", "ListViewItem", std::string(t.name), t.aid);
        item.selectable = true;
        item.selected = tab_ == t.tab;
        list.add(std::move(item), t.r, nav);
    }
    if (tab_ == Tab::messages) {
        list.add(text("メッセージはありません", "MessagesEmptyText"), box(350, 340, 200, 40));
        return;
    }
    if (tab_ == Tab::photos) {
        list.add(text("写真はありません", "PhotosEmptyText"), box(350, 340, 200, 40));
        return;
    }
    if (!callsPageShownLocked()) {
        return;  // the page is still being switched to
    }

    SimElement search = element("Edit", "TextBox", "連絡先を検索", "ContactSearchBox");
    search.hasValue = true;
    search.color = kFieldColor;
    list.add(std::move(search), kSearchBox);

    const int contacts =
        list.add(element("List", "ListView", "連絡先", "ContactList"), kContactList);
    for (int i = 0; i < options_.contacts; ++i) {
        // Hidden rows are still listed with bounds that run on below the list, as a scrolled list
        // reports them. Being off screen they cannot be hit by the mouse, but invoke() finds their
        // buttons by id.
        const std::int32_t top = kContactList.Top + i * kContactHeight;
        // Rows below the list's visible part are scrolled out of view.
        const bool hidden = i >= options_.contactsShown;
        SimElement item = element("ListItem", "ListViewItem", "連絡先 " + std::to_string(i + 1),
                                  "Contact" + std::to_string(i));
        item.offscreen = hidden;
        const int row =
            list.add(std::move(item), box(kContactList.Left, top, 360, kContactHeight), contacts);
        SimElement dial = button("発信", "ContactDial" + std::to_string(i), kKeyColor);
        dial.offscreen = hidden;
        list.add(std::move(dial), box(kContactList.Left + 270, top + 10, 80, 36), row);
    }

    const int pad = list.add(element("Group", "Grid", "ダイヤル パッド", "DialPad"),
                             box(kAccumulator.Left, kAccumulator.Top, 440, 470));
    // The number typed so far is the name of this text element, which is how automation reads it
    // back.
    SimElement display = text(acc_, "AccumulatorTextBlock");
    display.color = kFieldColor;
    list.add(std::move(display), kAccumulator, pad);
    for (const Key& key : kKeys) {
        // One step is a key's size plus the gap. "5", in row 1 and column 1, lies one step to the
        // right of and one step below "1", and "0" three steps below "2".
        const rect r = box(kKeypadOrigin.X + key.column * (kKeySize.Width + kKeyGap),
                           kKeypadOrigin.Y + key.row * (kKeySize.Height + kKeyGap), kKeySize.Width,
                           kKeySize.Height);
        list.add(button(std::string(1, key.ch), key.aid, kKeyColor), r, pad);
    }
    list.add(button("通話", "ButtonCall", kCallButtonColor), kCallButton, pad);
    list.add(button("削除", "ButtonBackspace", kKeyColor), kBackspaceButton, pad);
}

// Needs a call. The time of the pick-up is checked first, so a step that rings and is then
// answered changes from 呼び出し中 to 通話中 once pickUpAt is reached. A step without rings or music, and
// not of the ring kind, stays at 発信中 until then.
std::string SimPhoneLink::callStatusLocked() const {
    using Kind = LineStep::Kind;
    const auto now = clock_->now();
    if (call_->pickUpAt && now >= *call_->pickUpAt) {
        return "通話中";
    }
    if (call_->step.rings > 0 || call_->step.musicSec > 0 || call_->step.kind == Kind::ring) {
        return "呼び出し中…";
    }
    return "発信中…";
}

void SimPhoneLink::addCallElements(SimWindow& w) const {
    ElementList list(w);
    const int texts = list.add(element("Pane", "ScrollViewer", "", "CallScrollViewer"), kCallTexts);
    list.add(text(call_->number, "CallerNumberText"), box(20, 80, 320, 40), texts);
    list.add(text(callStatusLocked(), "CallStateText"), box(20, 130, 320, 30), texts);
    SimElement mute = element("Button", "ToggleButton", "ミュート", "MuteButton");
    mute.toggleable = true;
    // muted_ is not reset when a call ends or begins, so a new call's window shows the state the
    // last one left.
    mute.selected = muted_;
    mute.color = kKeyColor;
    list.add(std::move(mute), kMuteButton);
    list.add(button("キーパッド", "DialpadButton", kKeyColor), kDialpadButton);
    // The button's name comes from the options while its id is fixed, so finding it by name can be
    // tried apart from finding it by id.
    list.add(button(options_.endCallName, "EndCallButton", kEndCallColor), kEndCallButton);
}

std::vector<SimWindow> SimPhoneLink::windowsLocked() const {
    std::vector<SimWindow> out;
    for (const WindowHandle h : zorder_) {
        if (auto w = buildLocked(h)) {
            out.push_back(std::move(*w));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Queries

PhoneLinkState SimPhoneLink::state() const {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (!running_) {
        return PhoneLinkState::notRunning;
    }
    if (!pageShownLocked()) {
        return PhoneLinkState::starting;
    }
    return linked_ ? PhoneLinkState::ready : PhoneLinkState::noPhone;
}

std::vector<SimWindow> SimPhoneLink::windows() const {
    std::lock_guard lock(mu_);
    advanceLocked();
    return windowsLocked();
}

std::optional<SimWindow> SimPhoneLink::window(WindowHandle h) const {
    std::lock_guard lock(mu_);
    advanceLocked();
    // The flag is used up by one read of a call window and stays set until there is one. The call
    // disappears between being listed and being read, so this very read returns nothing.
    if (endCallAtNextRead_ && call_ && call_->window == h) {
        endCallAtNextRead_ = false;
        endCallLocked("the far end");
    }
    return buildLocked(h);
}

WindowHandle SimPhoneLink::foreground() const {
    std::lock_guard lock(mu_);
    advanceLocked();
    return foreground_;
}

WindowHandle SimPhoneLink::windowAt(point at) const {
    std::lock_guard lock(mu_);
    advanceLocked();
    const auto windows = windowsLocked();
    const auto hit = hitTest(windows, at);
    return hit ? windows[hit->window].handle : noWindow;
}

bool SimPhoneLink::isMinimized(WindowHandle h) const {
    std::lock_guard lock(mu_);
    advanceLocked();
    return isMinimizedLocked(h);
}

Color SimPhoneLink::pixel(point at) const {
    std::lock_guard lock(mu_);
    advanceLocked();
    // Outside the screen there is no colour at all, whereas a free spot on the screen has the
    // desktop's.
    if (at.X < 0 || at.Y < 0 || at.X >= kScreen.Width || at.Y >= kScreen.Height) {
        return colorInvalid;
    }
    const auto windows = windowsLocked();
    const auto hit = hitTest(windows, at);
    if (!hit) {
        return kDesktopColor;
    }
    const SimWindow& w = windows[hit->window];
    // The innermost element that paints itself; its parents otherwise, then the window.
    for (int i = hit->element; i >= 0; i = w.elements[static_cast<std::size_t>(i)].parent) {
        // The text of the call state has no colour of its own and neither has the pane around it,
        // so a point there gets the call window's background.
        if (const auto& color = w.elements[static_cast<std::size_t>(i)].color) {
            return *color;
        }
    }
    return w.background;
}

std::optional<SimCallInfo> SimPhoneLink::call() const {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (!call_) {
        return std::nullopt;
    }
    return SimCallInfo{call_->index, call_->number, call_->step, callStatusLocked(), call_->window};
}

int SimPhoneLink::callsPlaced() const {
    std::lock_guard lock(mu_);
    // The count changes only when a call is placed, never through the passing of time, so
    // advanceLocked is not needed.
    return calls_;
}

std::vector<std::string> SimPhoneLink::events() const {
    std::lock_guard lock(mu_);
    advanceLocked();
    return events_;
}

void SimPhoneLink::setEventListener(EventListener listener) {
    std::lock_guard lock(mu_);
    listener_ = std::move(listener);
}

void SimPhoneLink::setPostedKeysIgnored(bool ignored) {
    std::lock_guard lock(mu_);
    postedKeysIgnored_ = ignored;
}

void SimPhoneLink::endCallAtNextRead() {
    std::lock_guard lock(mu_);
    endCallAtNextRead_ = true;
}

// ---------------------------------------------------------------------------------------------
// The app's life

void SimPhoneLink::launch() {
    std::lock_guard lock(mu_);
    advanceLocked();
    startLocked();
}

// A second start only brings the running app back to the front and keeps its tab and typed number.
// A real start begins with the Calls tab and an empty keypad, and its page stays hidden until
// startDelay has passed.
void SimPhoneLink::startLocked() {
    if (running_) {
        mainMinimized_ = false;
        activateLocked(kMainWindow);
        return;
    }
    running_ = true;
    shownAt_ = clock_->now() + options_.startDelay;
    mainMinimized_ = false;
    tab_ = Tab::calls;
    focus_ = Focus::keypad;
    acc_.clear();
    allSelected_ = false;
    zorder_.insert(zorder_.begin(), kMainWindow);
    foreground_ = kMainWindow;
    eventLocked("Phone Link started");
}

void SimPhoneLink::quit() {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (!running_) {
        return;
    }
    // The call goes first, so its sound stops and its window does not outlive the app. Closing the
    // main window then hands the foreground on.
    endCallLocked("Phone Link closing");
    removeWindowLocked(kMainWindow);
    running_ = false;
    eventLocked("Phone Link closed");
}

void SimPhoneLink::linkPhone() {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (!linked_) {
        linked_ = true;
        eventLocked("phone linked");
    }
}

// ---------------------------------------------------------------------------------------------
// Windows

void SimPhoneLink::activateLocked(WindowHandle h) {
    // Moves the window to the front of zorder_ and gives it the keyboard. A minimised window is
    // not restored by this, which is why startLocked and open() clear mainMinimized_ before they
    // raise the main window.
    if (!existsLocked(h)) {
        return;
    }
    std::erase(zorder_, h);
    zorder_.insert(zorder_.begin(), h);
    foreground_ = h;
}

void SimPhoneLink::minimize(WindowHandle h) {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (h == kMainWindow && running_) {
        mainMinimized_ = true;
    } else if (h == kNotepadWindow) {
        notepadMinimized_ = true;
    } else if (call_ && call_->window == h) {
        // Only the first of several requests is logged, so the events show one minimising for each
        // change.
        if (!call_->minimized) {
            eventLocked("call " + std::to_string(call_->index) + " window minimised");
        }
        call_->minimized = true;
    } else {
        return;
    }
    // The window keeps its place in zorder_ and only loses the keyboard, so it is not mistaken for
    // a closed one.
    if (foreground_ == h) {
        // The system activates the next window that can take the keyboard.
        foreground_ = noWindow;
        for (const WindowHandle other : zorder_) {
            if (other != h && !isMinimizedLocked(other)) {
                foreground_ = other;
                break;
            }
        }
    }
}

// Only clears the flag. The window in front stays there, and the restored one needs activate() to
// get the keyboard.
void SimPhoneLink::restore(WindowHandle h) {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (h == kMainWindow) {
        mainMinimized_ = false;
    } else if (h == kNotepadWindow) {
        notepadMinimized_ = false;
    } else if (call_ && call_->window == h) {
        call_->minimized = false;
    }
}

void SimPhoneLink::activate(WindowHandle h) {
    std::lock_guard lock(mu_);
    advanceLocked();
    activateLocked(h);
}

// Windows may refuse the foreground to a program in the background. Without the remedy nothing is
// raised here, and the answer is true only when the window was in front already.
bool SimPhoneLink::activateFromBackground(WindowHandle h, bool remedy) {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (!existsLocked(h)) {
        return false;
    }
    if (remedy) {
        activateLocked(h);
    }
    return foreground_ == h;
}

// ---------------------------------------------------------------------------------------------
// Automation patterns

bool SimPhoneLink::invoke(WindowHandle h, std::string_view aid) {
    // The element is looked up in a snapshot of this moment, so one that is not shown, such as a
    // keypad key while another tab is open, cannot be used. After that the path is the same as for
    // a click, except for the word in the event.
    std::lock_guard lock(mu_);
    advanceLocked();
    const auto w = buildLocked(h);
    const SimElement* e = w ? findIn(*w, aid) : nullptr;
    if (e == nullptr || !e->invokable) {
        return false;
    }
    pressLocked(h, aid, "invoke");
    return true;
}

bool SimPhoneLink::toggle(WindowHandle h, std::string_view aid) {
    std::lock_guard lock(mu_);
    advanceLocked();
    const auto w = buildLocked(h);
    const SimElement* e = w ? findIn(*w, aid) : nullptr;
    if (e == nullptr || !e->toggleable) {
        return false;
    }
    // The mute button is the only element built as toggleable, so the id needs no further check.
    muted_ = !muted_;
    return true;
}

bool SimPhoneLink::select(WindowHandle h, std::string_view aid) {
    std::lock_guard lock(mu_);
    advanceLocked();
    const auto w = buildLocked(h);
    const SimElement* e = w ? findIn(*w, aid) : nullptr;
    if (e == nullptr || !e->selectable) {
        return false;
    }
    selectTabLocked(aid);
    return true;
}

bool SimPhoneLink::setValue(WindowHandle h, std::string_view aid, std::string_view value) {
    std::lock_guard lock(mu_);
    advanceLocked();
    const auto w = buildLocked(h);
    const SimElement* e = w ? findIn(*w, aid) : nullptr;
    // Of the elements built above, only the search box and the Notepad text take a value. The
    // keypad's display does not: its number has to be typed.
    if (e == nullptr || !e->hasValue) {
        return false;
    }
    if (h == kNotepadWindow) {
        notepadText_ = std::string(value);
    } else {
        search_ = std::string(value);
        setFocusLocked(Focus::search);
    }
    return true;
}

bool SimPhoneLink::focus(WindowHandle h, std::string_view aid) {
    std::lock_guard lock(mu_);
    advanceLocked();
    const auto w = buildLocked(h);
    if (w == std::nullopt || findIn(*w, aid) == nullptr) {
        return false;
    }
    activateLocked(h);
    if (h == kMainWindow) {
        // Any element of the main window other than the search box counts as the keypad side.
        setFocusLocked(aid == "ContactSearchBox" ? Focus::search : Focus::keypad);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// What the elements do

void SimPhoneLink::setFocusLocked(Focus focus) {
    // The selection belongs to the field that had the focus. Dropping it on a change keeps Ctrl+A
    // in the search box from making the next digit wipe the keypad's number.
    if (focus_ != focus) {
        allSelected_ = false;
    }
    focus_ = focus;
}

void SimPhoneLink::selectTabLocked(std::string_view aid) {
    const Tab before = tab_;
    if (aid == "MessagingNodeAutomationId") {
        tab_ = Tab::messages;
    } else if (aid == "CallingNodeAutomationId") {
        tab_ = Tab::calls;
    } else if (aid == "PhotosNodeAutomationId") {
        tab_ = Tab::photos;
    }
    // Choosing the tab that is already open changes nothing, so it does not start a new wait for
    // the Calls page. An id that is none of the three leaves the tab as it is.
    if (tab_ != before) {
        setFocusLocked(Focus::keypad);
        if (tab_ == Tab::calls) {
            callsPageAt_ = clock_->now() + options_.callsPageDelay;
        }
    }
}

// Shared by clicks and invocations; `how` only goes into the event text, for example "ButtonCall
// (click)". Ids that have no action here, such as a contact's row, fall through to the keypad loop
// and match no key.
void SimPhoneLink::pressLocked(WindowHandle h, std::string_view aid, std::string_view how) {
    const std::string by = std::string(aid) + " (" + std::string(how) + ")";
    if (call_ && h == call_->window) {
        if (aid == "EndCallButton") {
            endCallLocked(by);
        } else if (aid == "MuteButton") {
            muted_ = !muted_;
        }
        return;
    }
    if (h != kMainWindow) {
        return;
    }
    if (aid == "LinkPhoneButton") {
        linked_ = true;
        eventLocked("phone linked");
    } else if (aid.ends_with("NodeAutomationId")) {
        selectTabLocked(aid);
    } else if (aid == "ContactSearchBox") {
        setFocusLocked(Focus::search);
    } else if (aid == "AccumulatorTextBlock") {
        setFocusLocked(Focus::keypad);
    } else if (aid == "ButtonCall") {
        setFocusLocked(Focus::keypad);
        placeCallLocked(acc_, by);
    } else if (aid == "ButtonBackspace") {
        setFocusLocked(Focus::keypad);
        backspaceLocked();
    } else if (aid.starts_with("ContactDial")) {
        // The row number follows the 11 characters of "ContactDial": "ContactDial4" is row 4 and
        // dials "0312340005".
        const int i = std::atoi(std::string(aid.substr(11)).c_str());
        placeCallLocked(contactNumber(i), by);
    } else {
        for (const Key& key : kKeys) {
            if (aid == key.aid) {
                setFocusLocked(Focus::keypad);
                typeLocked(static_cast<char16_t>(key.ch));
            }
        }
    }
}

void SimPhoneLink::placeCallLocked(std::string_view number, std::string_view how) {
    // This copy matters: `number` may be a view of acc_, which is cleared further down.
    const std::string digits = dialableOnly(number);
    std::string refused;
    // The first reason that applies is the one logged. A refused attempt leaves the typed number
    // in place and uses up no step of the scenario.
    if (!keypadShownLocked()) {
        refused = "the Calls page is not shown";
    } else if (call_) {
        refused = "a call is in progress";
    } else if (digits.empty()) {
        refused = "no number";
    }
    if (!refused.empty()) {
        eventLocked("no call by " + std::string(how) + ": " + refused);
        return;
    }
    // Numbers are ranked by when they were first called, and calls are counted for each number.
    // After calls to A, B and A the scenario has been asked for (0, 0), (1, 0) and (0, 1), so each
    // number works through its own list.
    auto known = std::ranges::find(numbersCalled_, digits);
    if (known == numbersCalled_.end()) {
        known = numbersCalled_.insert(known, digits);
    }
    const LineStep step = scenario_.stepForCall(
        static_cast<std::size_t>(known - numbersCalled_.begin()), callsTo_[digits]++);
    ++calls_;
    Call c;
    c.index = calls_;
    c.number = digits;
    c.step = step;
    c.startedAt = clock_->now();
    // A step that is never picked up, or never closed by the far end, leaves the time unset;
    // without closesAt the call lasts until this side ends it.
    if (const auto frames = pickUpAfter(step, sounds_)) {
        c.pickUpAt = c.startedAt + framesToTime(*frames);
    }
    if (const auto frames = farEndClosesAfter(step, sounds_)) {
        c.closesAt = c.startedAt + framesToTime(*frames);
    }
    // Handles lie 0x10 apart and are not used again: the third call gets the first handle plus
    // 0x20. A handle kept from an ended call therefore never names a later one.
    c.window = WindowHandle{static_cast<std::uintptr_t>(kFirstCallWindow) +
                            0x10 * static_cast<std::uintptr_t>(calls_ - 1)};
    c.playback = speaker_->play(callSoundFor(step, sounds_));
    call_ = std::move(c);
    // The keypad is emptied once the call is under way, so dialling again means typing the number
    // again.
    acc_.clear();
    allSelected_ = false;
    zorder_.insert(zorder_.begin(), call_->window);
    foreground_ = call_->window;
    eventLocked("call " + std::to_string(calls_) + " to " + digits + ": " + describe(step) +
                " (dialled by " + std::string(how) + ")");
}

void SimPhoneLink::typeLocked(char16_t unit) {
    if (focus_ == Focus::search) {
        if (allSelected_) {
            search_.clear();
            allSelected_ = false;
        }
        search_ += toUtf8(std::u16string_view(&unit, 1));
        return;
    }
    // Checked before the selection is cleared, so a character the keypad does not take leaves a
    // selected number untouched.
    if (!dialable(unit)) {
        return;
    }
    if (allSelected_) {
        acc_.clear();
        allSelected_ = false;
    }
    acc_ += static_cast<char>(unit);
}

void SimPhoneLink::backspaceLocked() {
    // The field with the focus loses its last character, or all of its text when everything is
    // selected.
    std::string& field = focus_ == Focus::search ? search_ : acc_;
    if (allSelected_) {
        field.clear();
        allSelected_ = false;
    } else {
        popCodePoint(field);
    }
}

// ---------------------------------------------------------------------------------------------
// Input

void SimPhoneLink::postMessage(WindowHandle target, std::uint32_t message, std::uint64_t wParam) {
    std::lock_guard lock(mu_);
    advanceLocked();
    // Only the input site takes posted keys; those sent to the main window or any other handle are
    // dropped without an event. No foreground is needed here, in contrast to keyEvent and
    // charEvent.
    if (target != kInputSite || !existsLocked(kMainWindow) || postedKeysIgnored_ ||
        !keypadShownLocked()) {
        return;
    }
    // The input site feeds the keypad.
    setFocusLocked(Focus::keypad);
    if (message == kWmKeyDown && wParam == kVkBack) {
        backspaceLocked();
    } else if (message == kWmKeyDown && wParam == kVkReturn) {
        placeCallLocked(acc_, "posted Enter");
    } else if (message == kWmKeyDown && isDigit(wParam)) {
        // A sender may post both a key-down and a character for one digit, and keyDelivery decides
        // which of them types. With keyDown or character a "5" posted both ways appears once, with
        // both it appears as "55".
        if (options_.keyDelivery != KeyDelivery::character) {
            typeLocked(static_cast<char16_t>(wParam));
        }
    } else if (message == kWmChar && wParam < 0x80 && dialable(static_cast<char32_t>(wParam))) {
        // "*", "#" and "+" are typed from the character message in every mode, since the key-down
        // branch takes digits only. The test for values below 0x80 comes before the narrowing
        // cast, so a large value cannot be cut down to a digit.
        if (!isDigit(wParam) || options_.keyDelivery != KeyDelivery::keyDown) {
            typeLocked(static_cast<char16_t>(wParam));
        }
    }
}

void SimPhoneLink::keyLocked(std::uint16_t vk) {
    // Real keys go to the window in front: with Notepad or the call window there, they do not
    // reach the keypad.
    if (foreground_ != kMainWindow || !keypadShownLocked()) {
        return;
    }
    // Only marks the text as selected; the next accepted character or backspace then clears the
    // field. It has to come before the check below, which drops other keys held with Ctrl.
    if (ctrl_ && vk == 'A') {
        allSelected_ = true;
        return;
    }
    if (ctrl_ || alt_) {
        return;
    }
    if (vk == kVkBack) {
        backspaceLocked();
    } else if (vk == kVkReturn) {
        // Enter in the search box dials nothing, even if a number stands on the keypad.
        if (focus_ == Focus::keypad) {
            placeCallLocked(acc_, "Enter key");
        }
    } else if (vk >= '0' && vk <= '9' && !shift_) {
        typeLocked(static_cast<char16_t>(vk));
    } else if (vk >= 0x60 && vk <= 0x69) {
        // The number pad's codes are mapped by their distance from 0x60: 0x65 types "5".
        typeLocked(static_cast<char16_t>('0' + (vk - 0x60)));
    } else if (vk == 0x6A) {
        typeLocked(u'*');
    } else if (vk == 0x6B) {
        typeLocked(u'+');
    } else if (vk >= 'A' && vk <= 'Z' && focus_ == Focus::search) {
        // Letter codes are the capitals' character codes, so without Shift 0x20 is added: 0x4B "K"
        // becomes 0x6B "k".
        typeLocked(static_cast<char16_t>(shift_ ? vk : vk + 0x20));
    }
}

void SimPhoneLink::keyEvent(std::uint16_t vk, bool up) {
    std::lock_guard lock(mu_);
    advanceLocked();
    // Modifiers are recorded before any look at the foreground, so their state is still right when
    // the main window comes to the front while one is held. Other keys act when pressed and do
    // nothing when released.
    switch (vk) {
        case 0x11:
        case 0xA2:
        case 0xA3:
            ctrl_ = !up;
            return;
        case 0x10:
        case 0xA0:
        case 0xA1:
            shift_ = !up;
            return;
        case 0x12:
        case 0xA4:
        case 0xA5:
            alt_ = !up;
            return;
        default:
            break;
    }
    if (!up) {
        keyLocked(vk);
    }
}

void SimPhoneLink::charEvent(char16_t unit, bool up) {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (up || foreground_ != kMainWindow || !keypadShownLocked() || ctrl_ || alt_) {
        return;
    }
    if (unit == u'\b') {
        backspaceLocked();
    } else if (unit == u'\r') {
        // Enter takes the same path as the key, so the rule that it dials only from the keypad
        // holds for both.
        keyLocked(kVkReturn);
    } else {
        typeLocked(unit);
    }
}

// A click needs the press and the release on the same element of the same window. The press
// already raises the window, even if the button is let go elsewhere and nothing is clicked.
void SimPhoneLink::mouseButton(point at, bool down) {
    std::lock_guard lock(mu_);
    advanceLocked();
    const auto windows = windowsLocked();
    const auto hit = hitTest(windows, at);
    if (!hit) {
        pressed_.reset();
        return;
    }
    const SimWindow& w = windows[hit->window];
    const std::string aid =
        hit->element >= 0 ? w.elements[static_cast<std::size_t>(hit->element)].aid : std::string();
    if (down) {
        activateLocked(w.handle);
        pressed_ = std::pair{w.handle, aid};
        return;
    }
    const bool sameTarget = pressed_ && pressed_->first == w.handle && pressed_->second == aid;
    pressed_.reset();
    if (!sameTarget || aid.empty()) {
        return;
    }
    // The index is valid here, because a bare window gives an empty id and has returned above. `w`
    // is part of a snapshot, so it stays usable while the press changes the state.
    const SimElement& e = w.elements[static_cast<std::size_t>(hit->element)];
    if (e.toggleable) {
        muted_ = !muted_;
    } else if (e.hasValue && w.handle == kNotepadWindow) {
        // Clicking into another program's text only moves its caret.
    } else {
        pressLocked(w.handle, aid, "click");
    }
}

// The result says whether anything handles the address, not whether a call was placed: a tel: link
// that placeCallLocked refuses still returns true, and the events give the reason.
bool SimPhoneLink::open(std::string_view target) {
    std::lock_guard lock(mu_);
    advanceLocked();
    if (target == kShellAddress) {
        startLocked();
        return true;
    }
    if (!equalsIgnoringCase(target.substr(0, 4), "tel:")) {
        return false;
    }
    if (!running_) {
        // Phone Link starts; the number has to be dialled again once it is up.
        startLocked();
        return true;
    }
    // A link during a call only raises the call's window, and its number is dropped.
    if (call_) {
        activateLocked(call_->window);
        return true;
    }
    mainMinimized_ = false;
    activateLocked(kMainWindow);
    if (pageShownLocked() && linked_) {
        // The tab is set directly and not through selectTabLocked, so no new callsPageDelay begins
        // that would make the call below be refused.
        tab_ = Tab::calls;
        setFocusLocked(Focus::keypad);
    }
    placeCallLocked(percentDecoded(target.substr(4)), "tel: link");
    return true;
}

}  // namespace quorvane::sim
