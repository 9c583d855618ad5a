/*
 * Implements the desktop operations of WindowsDesktop on top of Win32: finding and raising
 * windows, converting coordinates, sending input, reading pixels, and showing alerts and message
 * boxes. Nearly every call goes through a function pointer fetched by module and export name with
 * systemFunction, kept in a function-local static so the lookup runs once, and compared with null
 * before use. When the pointer is null or the system call fails, a method does nothing or returns
 * a neutral value such as an empty string, nullopt or noWindow. Text is UTF-8 on the caller's side
 * and becomes UTF-16 just around the system calls. Coordinates and DPI depend on the process's DPI
 * awareness, so setDPIAware belongs before the methods that measure or position anything.
 */
#include "win/windows_desktop.hpp"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "win/shell_open.hpp"
#include "win/system_function.hpp"
#include "win/wide_text.hpp"

namespace quorvane::win {
namespace {

constexpr const wchar_t* user32 = L"user32.dll";
constexpr const wchar_t* kernel32 = L"kernel32.dll";
constexpr const wchar_t* gdi32 = L"gdi32.dll";
constexpr const wchar_t* winmm = L"winmm.dll";

// Our input records go to SendInput as they are, so they must match the system's INPUT.
static_assert(sizeof(input) == sizeof(INPUT));
// Equal sizes alone would not reveal a shifted field. Pointer-sized members force padding that
// differs between 32-bit and 64-bit builds, so the offsets of the fields at risk are compared too.
static_assert(offsetof(input, Data) == offsetof(INPUT, mi));
static_assert(offsetof(mouseInput, Flags) == offsetof(MOUSEINPUT, dwFlags));
static_assert(offsetof(mouseInput, ExtraInfo) == offsetof(MOUSEINPUT, dwExtraInfo));
static_assert(offsetof(keybdInput, Scan) == offsetof(KEYBDINPUT, wScan));
static_assert(offsetof(keybdInput, Flags) == offsetof(KEYBDINPUT, dwFlags));
static_assert(offsetof(keybdInput, ExtraInfo) == offsetof(KEYBDINPUT, dwExtraInfo));
using SendInputFn = UINT(WINAPI*)(UINT count, const input* inputs, int size);

// The record FlashWindowEx takes (FLASHWINFO).
struct flashInfo {
    // The system reads this field to recognise the structure, so it must hold sizeof(flashInfo)
    // before the call.
    std::uint32_t Size;
    HWND Hwnd;
    std::uint32_t Flags;
    std::uint32_t Count;
    std::uint32_t Timeout;
};
// On 64-bit builds both sides are 32 bytes: four bytes of padding follow Size to align Hwnd, and
// four more close the record.
static_assert(sizeof(flashInfo) == sizeof(FLASHWINFO));
using FlashWindowExFn = BOOL(WINAPI*)(const flashInfo* info);

constexpr std::uint32_t flashAllUntilForeground = 15;  // FLASHW_ALL | FLASHW_TIMERNOFG
// The narrow right is enough for reading an image name, and the system grants it for many
// processes that refuse the full query right, such as elevated ones.
constexpr UINT processQueryLimitedInformation = 0x1000;
constexpr DWORD playAlias = 0x10000;  // SND_ALIAS
constexpr DWORD playAsync = 0x0001;   // SND_ASYNC
using PlaySoundWFn = BOOL(WINAPI*)(const wchar_t* sound, HMODULE module, DWORD flags);
// Per-monitor DPI awareness, version 2.
const auto perMonitorAwareV2 = reinterpret_cast<DPI_AWARENESS_CONTEXT>(std::intptr_t{-4});

// Together with handleOf this converts between the portable handle and HWND. A pointer may only be
// turned into a number of pointer size, hence the step through uintptr_t; a null HWND becomes
// zero.
HWND hwnd(WindowHandle h) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h));
}
WindowHandle handleOf(HWND h) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(h));
}

// Process handles are closed on every way out.
struct HandleCloser {
    // unique_ptr calls this only for a non-null handle. That suits OpenProcess, which reports
    // failure as null, but not CreateFileW, which reports it as INVALID_HANDLE_VALUE.
    void operator()(HANDLE h) const {
        static const auto closeHandle =
            systemFunction<decltype(&::CloseHandle)>(kernel32, "CloseHandle");
        if (closeHandle != nullptr) {
            closeHandle(h);
        }
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Accepts both separators. For C:\Windows\explorer.exe the last one is at index 10, so the result
// starts at 11 and is explorer.exe. A path without a separator is returned whole, and one ending
// in a separator gives an empty string.
std::string lastPathElement(std::wstring_view path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return fromWide(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// Carries listWindows' state through the single LPARAM that EnumWindows hands to its callback. It
// owns neither pointer; both stay valid because EnumWindows returns only after its last callback.
struct EnumContext {
    WindowsDesktop* desktop;
    std::vector<winInfo>* windows;
};

// Called by EnumWindows once per top-level window. TRUE continues the enumeration, even for a
// window that is skipped, and FALSE stops it, leaving the entries collected so far in the list.
BOOL CALLBACK collectWindow(HWND h, LPARAM context) {
    static const auto isWindowVisible =
        systemFunction<decltype(&::IsWindowVisible)>(user32, "IsWindowVisible");
    static const auto getClientRect =
        systemFunction<decltype(&::GetClientRect)>(user32, "GetClientRect");
    auto& [desktop, windows] = *reinterpret_cast<EnumContext*>(context);
    // Nothing may unwind through the system's frames; out of memory ends the listing early.
    try {
        if (isWindowVisible == nullptr || !isWindowVisible(h)) {
            return TRUE;
        }
        winInfo info;
        info.H = handleOf(h);
        info.Title = desktop->windowText(info.H);
        // Untitled windows are left out here, before the costlier step of opening their process.
        if (info.Title.empty()) {
            return TRUE;
        }
        RECT client{};
        if (getClientRect != nullptr && getClientRect(h, &client)) {
            // Widening one factor first makes the multiplication 64-bit, so it cannot overflow a
            // 32-bit LONG. A client area of 1920 by 1080 gives 2073600. If the rectangle cannot be
            // read, Area keeps the value winInfo starts with.
            const std::int64_t area =
                std::int64_t{client.right - client.left} * (client.bottom - client.top);
            info.Area = static_cast<std::int32_t>(area);
        }
        // An empty process name does not drop the window; it is listed with its title all the
        // same.
        info.Process = desktop->windowProcessName(handleOf(h));
        windows->push_back(std::move(info));
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// The tests' view of a message box: one record per box, "title\ttext\tflags\n" in UTF-8 (text
// with its line feeds), appended instead of showing a window that nobody can answer.
void appendMessageLog(const wchar_t* file, std::string_view title, std::string_view text,
                      std::uint32_t flags) {
    // The whole record is built first so that it goes out in one write. Title A, text b and flags
    // 48 give A, tab, b, tab, 48 and a line feed.
    const std::string record =
        std::string(title) + "\t" + std::string(text) + "\t" + std::to_string(flags) + "\n";
    // Append access makes each write land at the current end of the file, and OPEN_ALWAYS creates
    // the file on first use. The sharing flags let a test read the log, or another process append
    // to it, while it is open here.
    HANDLE out = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(out, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(out);
}

}  // namespace

// Until this takes effect, the system may scale coordinates and report a virtual DPI to the
// process. Awareness should be set before the first window is created, since a later attempt can
// be refused; the result is ignored.
void WindowsDesktop::setDPIAware() {
    static const auto setContext = systemFunction<decltype(&::SetProcessDpiAwarenessContext)>(
        user32, "SetProcessDpiAwarenessContext");
    if (setContext != nullptr) {
        setContext(perMonitorAwareV2);
    }
}

std::string WindowsDesktop::windowText(WindowHandle h) {
    static const auto getLength =
        systemFunction<decltype(&::GetWindowTextLengthW)>(user32, "GetWindowTextLengthW");
    static const auto getText =
        systemFunction<decltype(&::GetWindowTextW)>(user32, "GetWindowTextW");
    if (getLength == nullptr || getText == nullptr) {
        return {};
    }
    // Zero stands both for an empty title and for a failed call, and either way the caller gets an
    // empty string.
    const int length = getLength(hwnd(h));
    if (length <= 0) {
        return {};
    }
    // The length excludes the terminating null, while GetWindowTextW counts it in the buffer size,
    // so both need one more. A title of 5 units takes a buffer of 6.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = getText(hwnd(h), buffer.data(), length + 1);
    // The title can change between the two calls, so the number of units actually copied decides
    // the length, not the earlier estimate.
    buffer.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return fromWide(std::wstring_view(buffer.c_str()));
}

// Goes from window to process id, to process handle, to image path, and keeps just the file name.
// Any step that fails, for instance because the window has closed or its process denies access,
// gives an empty string.
std::string WindowsDesktop::windowProcessName(WindowHandle h) {
    static const auto getThreadProcessId =
        systemFunction<decltype(&::GetWindowThreadProcessId)>(user32, "GetWindowThreadProcessId");
    static const auto openProcess =
        systemFunction<decltype(&::OpenProcess)>(kernel32, "OpenProcess");
    static const auto queryImageName = systemFunction<decltype(&::QueryFullProcessImageNameW)>(
        kernel32, "QueryFullProcessImageNameW");
    if (getThreadProcessId == nullptr || openProcess == nullptr || queryImageName == nullptr) {
        return {};
    }
    // Starts at zero so that a failed lookup, which may leave it untouched, is recognised below.
    DWORD pid = 0;
    getThreadProcessId(hwnd(h), &pid);
    if (pid == 0) {
        return {};
    }
    const UniqueHandle process(openProcess(processQueryLimitedInformation, FALSE, pid));
    if (!process) {
        return {};
    }
    std::wstring path(1024, L'\0');
    // On input this is the buffer's capacity in characters; on success the system replaces it with
    // the length of the path without its terminator. A path that does not fit makes the call fail.
    DWORD size = static_cast<DWORD>(path.size());
    if (!queryImageName(process.get(), 0, path.data(), &size)) {
        return {};
    }
    path.resize(size);
    return lastPathElement(path);
}

std::vector<winInfo> WindowsDesktop::listWindows() {
    static const auto enumWindows = systemFunction<decltype(&::EnumWindows)>(user32, "EnumWindows");
    std::vector<winInfo> windows;
    if (enumWindows != nullptr) {
        EnumContext context{this, &windows};
        // The enumeration runs synchronously on this thread, so passing the address of a local is
        // sound.
        enumWindows(collectWindow, reinterpret_cast<LPARAM>(&context));
    }
    return windows;
}

WindowHandle WindowsDesktop::foregroundWindow() {
    static const auto getForeground =
        systemFunction<decltype(&::GetForegroundWindow)>(user32, "GetForegroundWindow");
    // The system can report no foreground window, for example while activation moves from one
    // window to another, so callers must expect a null handle even when the function is available.
    return getForeground != nullptr ? handleOf(getForeground()) : noWindow;
}

// The point is in screen coordinates. WindowFromPoint may return a child control, so GetAncestor
// climbs the parent chain to the top-level window; it does not follow owners, so an owned dialog
// counts as its own root.
WindowHandle WindowsDesktop::rootWindowAt(std::int32_t x, std::int32_t y) {
    static const auto windowFromPoint =
        systemFunction<decltype(&::WindowFromPoint)>(user32, "WindowFromPoint");
    static const auto getAncestor = systemFunction<decltype(&::GetAncestor)>(user32, "GetAncestor");
    if (windowFromPoint == nullptr || getAncestor == nullptr) {
        return noWindow;
    }
    const HWND under = windowFromPoint(POINT{x, y});
    if (under == nullptr) {
        return noWindow;
    }
    return handleOf(getAncestor(under, GA_ROOT));
}

// The point is converted in place in a local copy, and p stays as it was. A window that no longer
// exists gives nullopt rather than unconverted coordinates; screenToClient is the inverse with the
// same rule.
std::optional<point> WindowsDesktop::clientToScreen(WindowHandle h, point p) {
    static const auto convert =
        systemFunction<decltype(&::ClientToScreen)>(user32, "ClientToScreen");
    POINT pt{p.X, p.Y};
    if (convert == nullptr || !convert(hwnd(h), &pt)) {
        return std::nullopt;
    }
    return point{pt.x, pt.y};
}

std::optional<point> WindowsDesktop::screenToClient(WindowHandle h, point p) {
    static const auto convert =
        systemFunction<decltype(&::ScreenToClient)>(user32, "ScreenToClient");
    POINT pt{p.X, p.Y};
    if (convert == nullptr || !convert(hwnd(h), &pt)) {
        return std::nullopt;
    }
    return point{pt.x, pt.y};
}

bool WindowsDesktop::isMinimized(WindowHandle h) {
    static const auto isIconic = systemFunction<decltype(&::IsIconic)>(user32, "IsIconic");
    return isIconic != nullptr && isIconic(hwnd(h));
}

// SW_RESTORE also takes a maximized window back to its normal size, so isMinimized should be asked
// first when only minimized windows are to change.
void WindowsDesktop::restoreWindow(WindowHandle h) {
    static const auto showWindow = systemFunction<decltype(&::ShowWindow)>(user32, "ShowWindow");
    if (showWindow != nullptr) {
        showWindow(hwnd(h), SW_RESTORE);
    }
}

// Joins or separates the input state of the calling thread and the thread that owns the other
// window. Each attach needs a matching detach from the same thread with the same window, or the
// two threads go on sharing focus and key state.
void WindowsDesktop::attachInputTo(WindowHandle other, bool attach) {
    static const auto getThreadProcessId =
        systemFunction<decltype(&::GetWindowThreadProcessId)>(user32, "GetWindowThreadProcessId");
    static const auto attachThreadInput =
        systemFunction<decltype(&::AttachThreadInput)>(user32, "AttachThreadInput");
    static const auto currentThreadId =
        systemFunction<decltype(&::GetCurrentThreadId)>(kernel32, "GetCurrentThreadId");
    if (getThreadProcessId == nullptr || attachThreadInput == nullptr ||
        currentThreadId == nullptr) {
        return;
    }
    // The thread id is the return value of GetWindowThreadProcessId; the process id is not needed,
    // so its pointer is null.
    attachThreadInput(currentThreadId(), getThreadProcessId(hwnd(other), nullptr),
                      attach ? TRUE : FALSE);
}

void WindowsDesktop::bringToTop(WindowHandle h) {
    static const auto bring =
        systemFunction<decltype(&::BringWindowToTop)>(user32, "BringWindowToTop");
    if (bring != nullptr) {
        bring(hwnd(h));
    }
}

// Windows restricts which process may take the foreground and can refuse the request. The result
// is not reported, so a caller that depends on it has to check foregroundWindow afterwards.
void WindowsDesktop::setForeground(WindowHandle h) {
    static const auto setForegroundWindow =
        systemFunction<decltype(&::SetForegroundWindow)>(user32, "SetForegroundWindow");
    if (setForegroundWindow != nullptr) {
        setForegroundWindow(hwnd(h));
    }
}

void WindowsDesktop::flashWindow(WindowHandle h) {
    static const auto flash = systemFunction<FlashWindowExFn>(user32, "FlashWindowEx");
    if (flash == nullptr) {
        return;
    }
    // With these flags the caption and taskbar button flash until the window comes to the
    // foreground, so Count sets no limit. A Timeout of zero selects the default cursor blink rate.
    const flashInfo info{.Size = sizeof(flashInfo),
                         .Hwnd = hwnd(h),
                         .Flags = flashAllUntilForeground,
                         .Count = 0,
                         .Timeout = 0};
    flash(&info);
}

// Returns 96 at 100% scaling and 144 at 150%. Zero means the DPI is unknown, so callers must test
// for it before dividing or scaling.
int WindowsDesktop::systemDpi() {
    static const auto getDpi =
        systemFunction<decltype(&::GetDpiForSystem)>(user32, "GetDpiForSystem");
    return getDpi != nullptr ? static_cast<int>(getDpi()) : 0;
}

// Measures the primary monitor only, in pixels, not the whole desktop across several monitors.
WindowSize WindowsDesktop::screenSize() {
    static const auto getMetrics =
        systemFunction<decltype(&::GetSystemMetrics)>(user32, "GetSystemMetrics");
    if (getMetrics == nullptr) {
        return {};
    }
    return {getMetrics(SM_CXSCREEN), getMetrics(SM_CYSCREEN)};
}

std::optional<point> WindowsDesktop::cursorPos() {
    static const auto getCursorPos =
        systemFunction<decltype(&::GetCursorPos)>(user32, "GetCursorPos");
    POINT pt{};
    if (getCursorPos == nullptr || !getCursorPos(&pt)) {
        return std::nullopt;
    }
    return point{pt.x, pt.y};
}

void WindowsDesktop::setCursorPos(std::int32_t x, std::int32_t y) {
    static const auto setCursor = systemFunction<decltype(&::SetCursorPos)>(user32, "SetCursorPos");
    if (setCursor != nullptr) {
        setCursor(x, y);
    }
}

void WindowsDesktop::sendKeys(std::span<const input> inputs) {
    static const auto sendInput = systemFunction<SendInputFn>(user32, "SendInput");
    if (sendInput != nullptr && !inputs.empty()) {
        // One call for the whole span keeps other input from slipping in between its events, such
        // as between a modifier and its key. The size argument is that of one record, not of the
        // array.
        sendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(input));
    }
}

// The low byte is the virtual key and the high byte the shift state for the current keyboard
// layout: on a US layout, capital A gives 0x0141. When no key produces the character the system
// returns -1, which the cast turns into 0xFFFF, the same value used when the function is
// unavailable.
std::uint16_t WindowsDesktop::keyScan(char16_t unit) {
    static const auto vkKeyScan = systemFunction<decltype(&::VkKeyScanW)>(user32, "VkKeyScanW");
    if (vkKeyScan == nullptr) {
        return 0xFFFF;
    }
    return static_cast<std::uint16_t>(vkKeyScan(static_cast<wchar_t>(unit)));
}

void WindowsDesktop::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

// Reads one pixel in screen coordinates. The system's COLORREF is returned as it is, with red in
// the lowest byte, so pure red is 0x000000FF.
Color WindowsDesktop::pixelAt(std::int32_t x, std::int32_t y) {
    static const auto getDC = systemFunction<decltype(&::GetDC)>(user32, "GetDC");
    static const auto releaseDC = systemFunction<decltype(&::ReleaseDC)>(user32, "ReleaseDC");
    static const auto getPixel = systemFunction<decltype(&::GetPixel)>(gdi32, "GetPixel");
    if (getDC == nullptr || releaseDC == nullptr || getPixel == nullptr) {
        return colorInvalid;
    }
    // A context from GetDC must go back through ReleaseDC with the same window, here null for the
    // whole screen. The lambda needs no capture because releaseDC is a static.
    const auto release = [](HDC dc) { releaseDC(nullptr, dc); };
    const std::unique_ptr<HDC__, decltype(release)> screen(getDC(nullptr), release);
    if (!screen) {
        return colorInvalid;
    }
    return getPixel(screen.get(), x, y);
}

std::expected<void, Error> WindowsDesktop::shellOpen(std::string_view target) {
    // The dial's tel: link is opened from the attempt task, a thread without an apartment.
    return openWithShell(target);
}

// The sound plays asynchronously, so the caller is not held up. The plain beep is the fallback
// when PlaySoundW is unavailable or reports failure.
void WindowsDesktop::playAlert() {
    static const auto playSound = systemFunction<PlaySoundWFn>(winmm, "PlaySoundW");
    static const auto messageBeep = systemFunction<decltype(&::MessageBeep)>(user32, "MessageBeep");
    if (playSound != nullptr && playSound(L"SystemExclamation", nullptr, playAlias | playAsync)) {
        return;
    }
    if (messageBeep != nullptr) {
        messageBeep(MB_ICONEXCLAMATION);
    }
}

// Blocks the calling thread until the box is answered, except when the environment variable names
// a log file; then the message is recorded and the call returns at once. An empty variable counts
// as unset.
void WindowsDesktop::messageBox(std::string_view title, std::string_view text,
                                std::uint32_t flags) {
    if (const wchar_t* log = _wgetenv(L"QUORVANE_TEST_MESSAGE_LOG"); log != nullptr && *log) {
        appendMessageLog(log, title, text, flags);
        return;
    }
    static const auto showBox = systemFunction<decltype(&::MessageBoxW)>(user32, "MessageBoxW");
    if (showBox != nullptr) {
        // The converted strings are temporaries that live until the end of this full expression,
        // so their pointers stay valid while the box is open.
        showBox(nullptr, toWide(text).c_str(), toWide(title).c_str(), flags);
    }
}

// Gives the system's own message for an error code, or a general sentence containing the code when
// there is none.
std::string systemErrorText(std::uint32_t code) {
    static const auto formatMessage =
        systemFunction<decltype(&::FormatMessageW)>(kernel32, "FormatMessageW");
    std::wstring buffer(1024, L'\0');
    DWORD length = 0;
    if (formatMessage != nullptr) {
        // Some system messages contain placeholders such as %1. No arguments are supplied here, so
        // the inserts must be ignored for the call to work. A failure, including a message too
        // long for the buffer, returns zero.
        length = formatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    }
    buffer.resize(length);
    // System messages normally end with a line break, which would show up when the text is placed
    // inside another sentence. A message made only of these characters becomes empty and takes the
    // fallback below.
    while (!buffer.empty() &&
           (buffer.back() == L'\r' || buffer.back() == L'\n' || buffer.back() == L' ')) {
        buffer.pop_back();
    }
    if (buffer.empty()) {
        return "システム エラー（コード " + std::to_string(code) + "）が発生しました。";
    }
    return fromWide(buffer);
}

}  // namespace quorvane::win
