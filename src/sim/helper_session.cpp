/*
 * Answers the automation helper's JSON line protocol from a simulated Phone Link. A request line
 * enters through answer, which starts the time count afresh, sleeps the drawn delay, parses the
 * line and lets dispatch pick a handler by its "cmd". Handlers search window snapshots gathered by
 * roots, then go back to the simulation by window handle, either to act or to read the state as it
 * is now. Foreseen failures return as records with a short error code, while thrown ones are
 * turned into such records by answer. The session's waits go through its own sleep, whose running
 * total becomes the "ms" of the response.
 */
#include "sim/helper_session.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/helper/uia_protocol.hpp"
#include "platform/letter_case.hpp"
#include "sim/phone_link_layout.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Record = nlohmann::ordered_json;

// Win32 message numbers for posted keys. A typed digit travels either as a key down and key up
// pair or as one character message, depending on the form that type is given.
constexpr std::uint32_t kWmKeyDown = 0x100;
constexpr std::uint32_t kWmKeyUp = 0x101;
constexpr std::uint32_t kWmChar = 0x102;

// What UI Automation says when an element has gone between finding and using it.
constexpr const char* kGone = "Element not available";

// The control types at which doPoint stops climbing. A Text inside a Button is therefore reported
// as the Button.
constexpr std::string_view kPointTypes[] = {"Button",   "Edit",     "SplitButton",
                                            "MenuItem", "ListItem", "Hyperlink",
                                            "ComboBox", "CheckBox", "TabItem"};

// Missing keys read as empty or false, as PowerShell reads a property that is not there.
const Json* field(const Json& request, std::string_view key) {
    // Valid JSON need not be an object: a line holding just 5 parses, then has no "cmd" and ends
    // as an unknown command.
    if (!request.is_object()) {
        return nullptr;
    }
    const auto it = request.find(std::string(key));
    // An explicit null counts as a missing key, so {"x":null} gives 0 from getNum and an empty
    // text from getStr.
    if (it == request.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// Booleans take PowerShell's spelling, and other values that are not strings keep their JSON text,
// so a request may send digits as the number 110 and still be read as "110".
std::string getStr(const Json& request, std::string_view key) {
    const Json* value = field(request, key);
    if (value == nullptr) {
        return {};
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? "True" : "False";
    }
    return value->dump();
}

// PowerShell's `$value -eq $true` converts $true to the value's type.
bool getBool(const Json& request, std::string_view key) {
    const Json* value = field(request, key);
    if (value == nullptr) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        // Only exactly 1 is true here; 2 is false although it is not zero.
        return value->get<double>() == 1.0;
    }
    if (value->is_string()) {
        return equalsIgnoringCase(value->get<std::string>(), "true");
    }
    return false;
}

// Reads a number as a PowerShell cast to double would: nothing gives 0, true gives 1 and a string
// must be numeric to its end. What cannot be converted throws, and answer makes that message the
// response's error.
double getNum(const Json& request, std::string_view key) {
    const Json* value = field(request, key);
    if (value == nullptr) {
        return 0.0;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1.0 : 0.0;
    }
    const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    std::size_t used = 0;
    try {
        const double number = text.empty() ? 0.0 : std::stod(text, &used);
        // stod stops at the first character it cannot use, so the used length has to be compared:
        // "12px" uses 2 of 4 characters and falls through to the throw below.
        if (text.empty() || used == text.size()) {
            return number;
        }
    } catch (const std::exception&) {
    }
    throw std::runtime_error("Cannot convert value \"" + text +
                             "\" to type \"System.Double\". Error: \"Input string was not in a "
                             "correct format.\"");
}

// Reduces a number to its dialable characters, so "+81 90-1234" becomes "+81901234". The dialling
// code applies it both to the request and to the display's text, which keeps spaces and dashes in
// the display from counting as a mismatch.
std::string norm(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+') {
            out += c;
        }
    }
    return out;
}

// Every digit twice, as a window shows the number that took both forms of each.
std::string doubled(std::string_view digits) {
    std::string out;
    for (const char c : digits) {
        out += c;
        // The signs stay single because type sends them in one form only, whatever form the digits
        // take: "1*2" doubles to "11*22".
        if (c >= '0' && c <= '9') {
            out += c;
        }
    }
    return out;
}

bool processIs(const SimWindow& w, std::string_view name) {
    return equalsIgnoringCase(trimExe(w.process), name);
}

// The centre of [start, start + size), rounded half to even.
int centreOf(std::int32_t start, std::int32_t size) {
    // Dividing by 2.0 keeps the half for nearbyint, which under the default rounding mode goes to
    // the even neighbour: start 0 and size 5 give 2, start 1 and size 5 give 4.
    return static_cast<int>(std::nearbyint(start + size / 2.0));
}

Record info(std::string_view name, std::string_view aid, std::string_view type,
            std::string_view cls, std::int64_t pid, const rect& r, bool offscreen, bool enabled) {
    const std::int32_t width = r.Right - r.Left;
    const std::int32_t height = r.Bottom - r.Top;
    // A rectangle without area has no centre to press, so it is reported at 0, 0 wherever it
    // stands.
    const bool empty = width <= 0 || height <= 0;
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of fields in the response.
    Record el;
    el["name"] = std::string(name);
    el["aid"] = std::string(aid);
    el["type"] = std::string(type);
    el["cls"] = std::string(cls);
    el["pid"] = pid;
    el["x"] = empty ? 0 : centreOf(r.Left, width);
    el["y"] = empty ? 0 : centreOf(r.Top, height);
    el["offscreen"] = offscreen;
    el["enabled"] = enabled;
    return el;
}

// A negative index stands for the window itself, which has no automation id and counts as off
// screen while it is minimised.
Record info(const SimWindow& w, int element) {
    if (element < 0) {
        return info(w.title, "", "Window", w.cls, w.pid, w.bounds, w.minimized, true);
    }
    const SimElement& e = w.elements[static_cast<std::size_t>(element)];
    return info(e.name, e.aid, e.type, e.cls, w.pid, e.bounds, e.offscreen, e.enabled);
}

// The record for a point that no window covers, or for a climb that ends above the window. Its
// name is not empty, so doPoint reports it with ok true.
Record desktopInfo() {
    return info("デスクトップ 1", "", "Pane", "#32769", 0,
                layout::box(0, 0, layout::kScreen.Width, layout::kScreen.Height), false, true);
}

// Gives the index of the first match, or -1. Index 0 is a valid find, so callers must compare with
// >= 0.
int findAid(const SimWindow& w, std::string_view aid) {
    for (std::size_t i = 0; i < w.elements.size(); ++i) {
        if (w.elements[i].aid == aid) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

WindowHandle firstChild(const SimWindow& w, std::string_view cls) {
    for (const SimChildWindow& child : w.children) {
        if (child.cls == cls) {
            return child.handle;
        }
    }
    return noWindow;
}

// The pointer leads into the caller's vector, so that vector must outlive it and must not be
// resized meanwhile.
const SimWindow* firstWith(const std::vector<SimWindow>& windows, std::string_view aid) {
    for (const SimWindow& w : windows) {
        if (findAid(w, aid) >= 0) {
            return &w;
        }
    }
    return nullptr;
}

Record failure(std::string_view code) {
    Record r;
    r["ok"] = false;
    r["error"] = std::string(code);
    return r;
}

}  // namespace

SimHelperSession::SimHelperSession(std::shared_ptr<SimPhoneLink> phoneLink, std::string procName,
                                   std::string titlePart, Sleep sleep, AnswerDelay delay,
                                   int busyWindows)
    : phoneLink_(std::move(phoneLink)),
      procName_(std::move(procName)),
      titlePart_(std::move(titlePart)),
      sleep_(std::move(sleep)),
      delays_(delay),
      busyWindows_(busyWindows),
      started_(std::chrono::steady_clock::now()) {}

// The total is real time since the session was constructed; the other timing parts are fixed text.
std::string SimHelperSession::readyLine() const {
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started_)
                           .count();
    Record ready;
    ready["ok"] = true;
    ready["ready"] = true;
    ready["timing"] = "asm=0ms native=0ms total=" + std::to_string(total) + "ms";
    ready["ps"] = "5.1 (simulated)";
    ready["lang"] = "FullLanguage";
    return ready.dump(-1, ' ', true);
}

// Turns one request into one response, and exceptions from parsing or from a handler into ok=false
// records, so a bad line does not end the session.
std::optional<std::string> SimHelperSession::answer(std::string_view line) {
    if (line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) {
        return std::nullopt;
    }
    // Reset before the delay, so that "ms" covers it: a drawn delay of 200 ms followed by one 400
    // ms wait in a handler reports 600.
    spent_ = std::chrono::milliseconds(0);
    // The command's searches take their time before it acts, as UI Automation's do.
    if (const auto delay = delays_.next(); delay.count() > 0) {
        sleep(delay);
    }
    Record response;
    try {
        response = dispatch(Json::parse(line));
    } catch (const std::exception& e) {
        response = failure(e.what());
    }
    // Added after the handler has returned or thrown, so failures carry their time too.
    response["ms"] = spent_.count();
    // Escaping non-ASCII characters keeps the line pure ASCII. The replace handler matters because
    // this call stands outside the try: without it, invalid UTF-8 in a title or error text would
    // throw out of answer.
    return response.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Command names are compared exactly, case included. A missing "cmd" reads as an empty string and
// gets the same error as an unknown one.
SimHelperSession::Record SimHelperSession::dispatch(const Json& request) {
    const std::string cmd = getStr(request, "cmd");
    if (cmd == "ping") {
        Record r;
        r["ok"] = true;
        return r;
    }
    if (cmd == "point") {
        return doPoint(request);
    }
    if (cmd == "exists") {
        return doExists(request);
    }
    if (cmd == "invoke") {
        return doInvoke(request);
    }
    if (cmd == "settext") {
        return doSetText(request);
    }
    if (cmd == "list") {
        return doList();
    }
    if (cmd == "pl_state") {
        return doPLState(request);
    }
    if (cmd == "pl_package") {
        Record r;
        r["ok"] = true;
        // The simulated machine always has it; launching it is what may fail.
        r["found"] = true;
        r["version"] = "1.24012.105.0 (simulated)";
        return r;
    }
    if (cmd == "pl_dial") {
        return doPLDial(request);
    }
    if (cmd == "pl_callwin") {
        return doPLCallWin(request);
    }
    if (cmd == "pl_main") {
        return doPLMain(request);
    }
    if (cmd == "roots") {
        return doRoots();
    }
    return failure("unknown command");
}

// Phone Link's top-level windows: those of its process (and of `extra`), and those whose title
// holds the title part, in the desktop's order.
std::vector<SimWindow> SimHelperSession::roots(std::string_view extra) {
    // The windows' titles and processes come from the system's own records (EnumWindows,
    // GetWindowText), which asks no window anything; UI Automation reaches only the matches, and
    // a busy program's window is never one of them.
    std::vector<SimWindow> out;
    for (SimWindow& w : phoneLink_->windows()) {
        bool mine = !procName_.empty() && processIs(w, procName_);
        // When `extra` names the same process as procName_, the test above has already decided, so
        // it is not repeated.
        if (!mine && !extra.empty() && !equalsIgnoringCase(extra, procName_)) {
            mine = processIs(w, extra);
        }
        // The title counts whatever process owns the window. With an empty title part this test is
        // left out, and with no process name either, no window matches.
        if (!mine && !titlePart_.empty()) {
            mine = containsIgnoringCase(w.title, titlePart_);
        }
        if (mine) {
            out.push_back(std::move(w));
        }
    }
    return out;
}

// Finds the first visible element by automation id, or by exact name when no id is given. With
// both, the id must match exactly and the name only apart from case; an element with the right id
// and another name is kept as second choice.
std::optional<std::pair<SimWindow, int>> SimHelperSession::findElement(const Json& request) {
    const std::string aid = getStr(request, "aid");
    const std::string name = getStr(request, "name");
    if (aid.empty() && name.empty()) {
        return std::nullopt;
    }
    const bool strict = getBool(request, "strictName");
    for (SimWindow& w : roots(getStr(request, "proc"))) {
        int fallback = -1;
        for (std::size_t i = 0; i < w.elements.size(); ++i) {
            const SimElement& e = w.elements[i];
            if (!aid.empty() ? e.aid != aid : e.name != name) {
                continue;
            }
            // Every element of a minimised window is off screen; only in a window that is
            // not minimised does off screen mean hidden.
            if (e.offscreen && !w.minimized) {
                continue;
            }
            if (!aid.empty() && !name.empty() && !equalsIgnoringCase(e.name, name)) {
                // Only the first such element is kept, so the window's own order decides between
                // several.
                if (fallback < 0) {
                    fallback = static_cast<int>(i);
                }
                continue;
            }
            // The window is moved into the result, so the index stays valid for as long as the
            // caller holds the pair, whatever happens to the simulated window.
            return std::pair{std::move(w), static_cast<int>(i)};
        }
        // The second choice is settled window by window: one in an earlier window wins over a full
        // match in a later one, unless strictName rules it out.
        if (fallback >= 0 && !strict) {
            return std::pair{std::move(w), fallback};
        }
    }
    return std::nullopt;
}

// The element's description as it is now: reading an element whose window has gone fails, as
// it does in UI Automation.
SimHelperSession::Record SimHelperSession::describe(const SimWindow& w, int element) const {
    const auto now = phoneLink_->window(w.handle);
    if (!now) {
        throw std::runtime_error(kGone);
    }
    if (element < 0) {
        return info(*now, element);
    }
    // The old index may point elsewhere by now, so the element is recognised by id, name and type
    // together. If its name has changed since the search, it counts as gone.
    const SimElement& was = w.elements[static_cast<std::size_t>(element)];
    for (std::size_t i = 0; i < now->elements.size(); ++i) {
        const SimElement& e = now->elements[i];
        if (e.aid == was.aid && e.name == was.name && e.type == was.type) {
            return info(*now, static_cast<int>(i));
        }
    }
    throw std::runtime_error(kGone);
}

SimHelperSession::Record SimHelperSession::doPoint(const Json& request) {
    const double x = getNum(request, "x");
    const double y = getNum(request, "y");
    const auto windows = phoneLink_->windows();
    // Flooring differs from a plain cast left of or above the origin: -0.5 becomes -1, not 0.
    const auto hit = hitTest(windows, {static_cast<std::int32_t>(std::floor(x)),
                                       static_cast<std::int32_t>(std::floor(y))});
    Record el;
    if (!hit) {
        el = desktopInfo();
    } else {
        // Up the control view, at most five checks, to something a user would press or type in;
        // past the top the element hit is kept, after five checks the fifth ancestor.
        const SimWindow& w = windows[hit->window];
        constexpr int kDesktop = -2;
        // Holds an element index, a negative number for the window, or kDesktop for the level
        // above it. kDesktop is negative too, so it has to be tested before the window case.
        int chosen = hit->element;
        auto typeOf = [&](int node) -> std::string_view {
            if (node == kDesktop) {
                return "Pane";
            }
            return node < 0 ? std::string_view("Window")
                            : std::string_view(w.elements[static_cast<std::size_t>(node)].type);
        };
        for (int i = 0; i < 5; ++i) {
            if (std::find(std::begin(kPointTypes), std::end(kPointTypes), typeOf(chosen)) !=
                std::end(kPointTypes)) {
                break;
            }
            // The desktop was checked as well and is nothing to press, so the climb is given up in
            // favour of the element first hit.
            if (chosen == kDesktop) {
                chosen = hit->element;
                break;
            }
            chosen = chosen >= 0 ? w.elements[static_cast<std::size_t>(chosen)].parent : kDesktop;
        }
        // The desktop can still be chosen: with three elements between the hit and its window and
        // no match, the fifth check moves from the window to the desktop and the loop ends there.
        el = chosen == kDesktop ? desktopInfo() : info(w, chosen);
    }
    Record r;
    // An element with neither name nor id could not be found again by findElement, so ok is false,
    // though its record is still returned.
    r["ok"] = !el["name"].get<std::string>().empty() || !el["aid"].get<std::string>().empty();
    r["el"] = std::move(el);
    return r;
}

SimHelperSession::Record SimHelperSession::doExists(const Json& request) {
    const auto found = findElement(request);
    // An element that went before it could be described was not there to find.
    Record el;
    if (found) {
        try {
            el = describe(found->first, found->second);
        } catch (const std::exception&) {
        }
    }
    Record r;
    r["ok"] = true;
    // The record is still null both when nothing was found and when describe threw, so both cases
    // answer found=false with a null "el".
    r["found"] = !el.is_null();
    r["el"] = std::move(el);
    return r;
}

SimHelperSession::Record SimHelperSession::doInvoke(const Json& request) {
    const auto found = findElement(request);
    if (!found) {
        return failure("notfound");
    }
    const SimWindow& w = found->first;
    // Refers to the snapshot held in `found`, so its flags and id can still be read after the
    // window has changed.
    const SimElement& e = w.elements[static_cast<std::size_t>(found->second)];
    // Described before it is pressed: the press may close its window.
    Record el = describe(w, found->second);
    std::string method;
    bool done = false;
    // The order is a priority: an element that can be both invoked and selected is invoked, and
    // the others are not tried after a failure.
    if (e.invokable) {
        method = "invoke";
        done = phoneLink_->invoke(w.handle, e.aid);
    } else if (e.toggleable) {
        method = "toggle";
        done = phoneLink_->toggle(w.handle, e.aid);
    } else if (e.selectable) {
        method = "select";
        done = phoneLink_->select(w.handle, e.aid);
    } else {
        Record r = failure("nopattern");
        r["el"] = std::move(el);
        return r;
    }
    // The element was there when described, so a refused action is reported as one that vanished
    // in between.
    if (!done) {
        throw std::runtime_error(kGone);
    }
    Record r;
    r["ok"] = true;
    r["method"] = method;
    r["el"] = std::move(el);
    return r;
}

SimHelperSession::Record SimHelperSession::doSetText(const Json& request) {
    const auto found = findElement(request);
    if (!found) {
        return failure("notfound");
    }
    const SimWindow& w = found->first;
    const SimElement& e = w.elements[static_cast<std::size_t>(found->second)];
    // Taken before the text is set, so "el" shows the earlier state; a window that has closed
    // throws here, before focus is touched.
    Record el = describe(w, found->second);
    (void)phoneLink_->focus(w.handle, e.aid);
    // Checked only after focus was requested, so an element without a value can receive focus and
    // still answer "novalue".
    if (!e.hasValue) {
        Record r = failure("novalue");
        r["el"] = std::move(el);
        return r;
    }
    if (!phoneLink_->setValue(w.handle, e.aid, getStr(request, "text"))) {
        throw std::runtime_error(kGone);
    }
    Record r;
    r["ok"] = true;
    r["method"] = "value";
    r["el"] = std::move(el);
    return r;
}

SimHelperSession::Record SimHelperSession::doList() {
    constexpr std::size_t kMaxItems = 300;
    Record windows = Record::array();
    Record items = Record::array();
    for (const SimWindow& w : roots()) {
        windows.push_back(w.title);
        for (std::size_t i = 0; i < w.elements.size(); ++i) {
            const SimElement& e = w.elements[i];
            const bool wanted = e.type == "Button" || e.type == "Edit" || e.type == "SplitButton";
            if (!wanted) {
                continue;
            }
            // Unlike findElement, this makes no exception for minimised windows, so their title is
            // listed but their off-screen elements are not.
            if (!e.offscreen) {
                items.push_back(info(w, static_cast<int>(i)));
            }
            if (items.size() >= kMaxItems) {
                break;
            }
        }
    }
    Record r;
    r["ok"] = true;
    r["windows"] = std::move(windows);
    r["items"] = std::move(items);
    return r;
}

SimHelperSession::Record SimHelperSession::doRoots() {
    Record windows = Record::array();
    for (const SimWindow& w : roots()) {
        windows.push_back(w.title);
    }
    Record r;
    r["ok"] = true;
    r["windows"] = std::move(windows);
    return r;
}

// Reports the main window and the call window in one record. The fields are filled with defaults
// first, so the response has the same keys in the same order whichever windows exist.
SimHelperSession::Record SimHelperSession::doPLState(const Json& request) {
    Record r;
    r["ok"] = true;
    auto windows = roots();
    r["window"] = !windows.empty();
    r["main"] = false;
    r["iconic"] = false;
    r["site"] = false;
    r["keypad"] = false;
    r["inCall"] = false;
    r["callText"] = "";
    r["display"] = false;
    if (const SimWindow* main = firstWith(windows, "CallingNodeAutomationId")) {
        r["main"] = true;
        const WindowHandle h = main->handle;
        if (getBool(request, "selectCalls")) {
            const int tab = findAid(*main, "CallingNodeAutomationId");
            const SimElement& e = main->elements[static_cast<std::size_t>(tab)];
            // The wait gives the page time to change and is spent only after a real switch;
            // polling with the Calls tab already selected costs nothing.
            if (e.selectable && !e.selected && phoneLink_->select(h, e.aid)) {
                sleep(400ms);
            }
        }
        const auto now = phoneLink_->window(h);
        if (!now) {
            throw std::runtime_error(kGone);
        }
        r["iconic"] = phoneLink_->isMinimized(h);
        r["site"] = firstChild(*now, "InputSiteWindowClass") != noWindow;
        r["keypad"] = findAid(*now, "ButtonCall") >= 0;
        r["display"] = findAid(*now, "AccumulatorTextBlock") >= 0;
        // Like the script, the request keeps its one list of windows; only the main window,
        // which selecting the Calls page changed, is looked at again.
        for (SimWindow& w : windows) {
            // Replaced in place, so the call search below sees the refreshed main window at its
            // old position in the list.
            if (w.handle == h) {
                w = *now;
            }
        }
    }
    if (const SimWindow* listed = firstWith(windows, "EndCallButton")) {
        r["inCall"] = true;
        // The texts are read from the window as it is now, as UI Automation reads them; a window
        // that closed meanwhile (the call ended) has none left to read.
        const auto callWin = phoneLink_->window(listed->handle);
        // A call window that has closed gives -1, leaving "callText" empty while "inCall" stays
        // true from the older list.
        const int scroller = callWin ? findAid(*callWin, "CallScrollViewer") : -1;
        if (scroller >= 0) {
            std::string joined;
            bool first = true;
            for (const SimElement& e : callWin->elements) {
                // Only direct children of the scroller count. Two texts "Anna" and "0:12" are
                // joined as "Anna / 0:12".
                if (e.parent == scroller && e.type == "Text") {
                    joined += (first ? "" : " / ") + e.name;
                    first = false;
                }
            }
            r["callText"] = joined;
        }
    }
    return r;
}

// Keeps two cases apart: a closed window throws, while an open one without a number display gives
// an empty string.
std::string SimHelperSession::accumulator(WindowHandle main) const {
    const auto w = phoneLink_->window(main);
    if (!w) {
        throw std::runtime_error(kGone);
    }
    const int display = findAid(*w, "AccumulatorTextBlock");
    return display < 0 ? std::string() : w->elements[static_cast<std::size_t>(display)].name;
}

// Handlers must wait through this method rather than sleep_, or the time would be absent from
// "ms". It adds the time asked for, not a measured one.
void SimHelperSession::sleep(std::chrono::milliseconds ms) {
    spent_ += ms;
    sleep_(ms);
}

// Running out of time is not an error here. The dialling goes on, and readTyped then finds either
// no text or no window.
void SimHelperSession::waitForDisplay(WindowHandle main) {
    for (int i = 0; i < 10; ++i) {
        const auto w = phoneLink_->window(main);
        if (w && findAid(*w, "AccumulatorTextBlock") >= 0) {
            return;
        }
        sleep(100ms);
    }
}

// Polls for up to a second and returns the display's raw text as last read. It stops early at a
// doubled number too, since for "110" a display of "111100" already tells the caller what to do.
std::string SimHelperSession::readTyped(WindowHandle main, std::string_view digits) {
    std::string acc;
    for (int check = 0; check < 10; ++check) {
        sleep(100ms);
        acc = accumulator(main);
        const std::string shown = norm(acc);
        if (shown == digits || shown == doubled(digits)) {
            break;
        }
    }
    return acc;
}

// Sends thirty backspaces without reading the display, so it can also be used after a failure to
// read it.
void SimHelperSession::clearDisplay(WindowHandle site) {
    for (int i = 0; i < 30; ++i) {
        phoneLink_->postMessage(site, kWmKeyDown, 0x08);
        phoneLink_->postMessage(site, kWmKeyUp, 0x08);
    }
}

void SimHelperSession::type(WindowHandle site, std::string_view digits, std::string_view form) {
    // Leftovers of an earlier attempt would otherwise stand in front of the new digits and spoil
    // the comparison.
    clearDisplay(site);
    sleep(150ms);
    for (const char c : digits) {
        // The virtual-key codes of 0 to 9 equal their character codes, so c serves as both. The
        // signs have no such match and go as characters in either form: "1#" sends a key pair for
        // 1, then one character message for #.
        if (form == "keydown" && c >= '0' && c <= '9') {
            phoneLink_->postMessage(site, kWmKeyDown, static_cast<std::uint64_t>(c));
            phoneLink_->postMessage(site, kWmKeyUp, static_cast<std::uint64_t>(c));
        } else {
            phoneLink_->postMessage(site, kWmChar, static_cast<std::uint64_t>(c));
        }
        sleep(15ms);
    }
}

// Types the number into the main window and presses Enter only once the display shows exactly
// those digits. Number, window and running call are checked first, so those refusals leave Phone
// Link untouched.
SimHelperSession::Record SimHelperSession::doPLDial(const Json& request) {
    const std::string digits = norm(getStr(request, "digits"));
    if (digits.empty()) {
        return failure("nonumber");
    }
    std::string form = getStr(request, "keys") == "keydown" ? "keydown" : "char";
    const auto windows = roots();
    const SimWindow* main = firstWith(windows, "CallingNodeAutomationId");
    if (main == nullptr) {
        return failure("nowindow");
    }
    if (firstWith(windows, "EndCallButton") != nullptr) {
        return failure("incall");
    }
    const WindowHandle h = main->handle;
    if (const int tab = findAid(*main, "CallingNodeAutomationId");
        main->elements[static_cast<std::size_t>(tab)].selectable &&
        !main->elements[static_cast<std::size_t>(tab)].selected) {
        (void)phoneLink_->select(h, "CallingNodeAutomationId");
    }
    // A window that is already minimised is left alone, which also saves the wait.
    if (getBool(request, "minimize") && !phoneLink_->isMinimized(h)) {
        phoneLink_->minimize(h);
        sleep(300ms);
    }
    // Read again because selecting the tab and minimising may have changed the window since the
    // list was made; the input child must come from its present state.
    const auto now = phoneLink_->window(h);
    if (!now) {
        throw std::runtime_error(kGone);
    }
    const WindowHandle site = firstChild(*now, "InputSiteWindowClass");
    if (site == noWindow) {
        return failure("nosite");
    }
    waitForDisplay(h);
    std::string acc;
    bool matched = false;
    try {
        // The second attempt covers a wrong key form or a lost key. For "110" typed as characters,
        // "111100" or an empty display switches to key presses, while "11" repeats the same form.
        for (int attempt = 0; attempt < 2 && !matched; ++attempt) {
            type(site, digits, form);
            acc = readTyped(h, digits);
            const std::string shown = norm(acc);
            if (shown == digits) {
                matched = true;
            } else if (shown.empty() || shown == doubled(digits)) {
                // The window takes the other form.
                form = form == "char" ? "keydown" : "char";
            }
        }
    } catch (const std::exception&) {
        // Whatever failed, the typed digits must not stay in the display for the next dial.
        clearDisplay(site);
        throw;
    }
    // The raw display text goes into the response, and the display is emptied so that the wrong
    // number does not remain.
    if (!matched) {
        clearDisplay(site);
        Record r = failure("mismatch");
        r["acc"] = acc;
        return r;
    }
    Record r;
    r["ok"] = true;
    r["acc"] = acc;
    // The form changes only after a failed attempt, so this names the one that worked, which may
    // differ from the one requested.
    r["keys"] = form;
    // A trial run: the number was typed and verified but is wiped instead of dialled, and
    // "cleared" shows what the display holds afterwards.
    if (getBool(request, "noenter")) {
        clearDisplay(site);
        sleep(300ms);
        r["cleared"] = accumulator(h);
        r["test"] = true;
        return r;
    }
    // Enter is what starts the call. The answer does not wait for a call window, so success means
    // only that the key was posted.
    phoneLink_->postMessage(site, kWmKeyDown, 0x0D);
    phoneLink_->postMessage(site, kWmKeyUp, 0x0D);
    return r;
}

SimHelperSession::Record SimHelperSession::setWindowState(WindowHandle h, std::string_view action) {
    Record r;
    r["ok"] = true;
    // Anything but "show" minimises, a missing action included.
    if (action != "show") {
        phoneLink_->minimize(h);
        return r;
    }
    phoneLink_->restore(h);
    // Refused to a background process, then let through after the synthetic Alt press.
    if (phoneLink_->activateFromBackground(h, false)) {
        r["foreground"] = "direct";
    } else if (phoneLink_->activateFromBackground(h, true)) {
        r["foreground"] = "alt";
    } else {
        // Still answered with ok true: the window has been restored, only the foreground was
        // denied.
        r["foreground"] = "refused";
    }
    return r;
}

SimHelperSession::Record SimHelperSession::doPLCallWin(const Json& request) {
    const auto windows = roots();
    const SimWindow* callWin = firstWith(windows, "EndCallButton");
    if (callWin == nullptr) {
        return failure("nocallwindow");
    }
    return setWindowState(callWin->handle, getStr(request, "action"));
}

SimHelperSession::Record SimHelperSession::doPLMain(const Json& request) {
    const auto windows = roots();
    const SimWindow* w = firstWith(windows, "CallingNodeAutomationId");
    // Without the Calls page in any window, the first Phone Link window stands in, so one showing
    // something else can still be restored or minimised. doPLCallWin has no such substitute.
    if (w == nullptr && !windows.empty()) {
        w = &windows.front();
    }
    if (w == nullptr) {
        return failure("nowindow");
    }
    return setWindowState(w->handle, getStr(request, "action"));
}

}  // namespace quorvane::sim
