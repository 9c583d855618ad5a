#include "win/host_window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

#include "win/system_function.hpp"

namespace quorvane::win {
namespace {

constexpr wchar_t kClassName[] = L"Quorvane.MainWindow";
// Wakes the window thread to run the queue; also ends a GetMessage wait after a close.
constexpr UINT kRunQueue = WM_APP + 1;
constexpr int kIconResource = 1;
constexpr int kDefaultDpi = 96;

HICON programIcon(int metricX, int metricY) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                         IMAGE_ICON, GetSystemMetrics(metricX),
                                         GetSystemMetrics(metricY), 0));
}

bool registerClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // No CS_HREDRAW/CS_VREDRAW: the window draws nothing that depends on its size, and redrawing
    // all of it on every step of a resize is what flashes.
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = nullptr;  // each window erases in its own colour
    windowClass.hIcon = programIcon(SM_CXICON, SM_CYICON);
    windowClass.hIconSm = programIcon(SM_CXSMICON, SM_CYSMICON);
    windowClass.lpfnWndProc = DefWindowProcW;  // replaced per window by create()
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

RECT centredOnWorkArea(WindowSize size) {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const LONG left = area.left + std::max<LONG>(0, (area.right - area.left - size.Width) / 2);
    const LONG top = area.top + std::max<LONG>(0, (area.bottom - area.top - size.Height) / 2);
    return {left, top, left + size.Width, top + size.Height};
}

int dpiOf(HWND window) {
    static const auto getDpi =
        systemFunction<decltype(&::GetDpiForWindow)>(L"user32.dll", "GetDpiForWindow");
    const UINT dpi = getDpi != nullptr ? getDpi(window) : 0;
    return dpi != 0 ? static_cast<int>(dpi) : kDefaultDpi;
}

// The stop path ends the helper and the series; Windows shows its "preventing sign-out" screen
// meanwhile and ends the process after a while whatever we do.
constexpr auto kEndSessionLimit = std::chrono::seconds(30);

}  // namespace

bool showMainWindow(const std::wstring& title) {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, kClassName, title.c_str())) != nullptr) {
        // A window that is closing hides first; it is no longer the program's window.
        if (IsWindowVisible(found)) {
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    if (IsIconic(found)) {
        ShowWindow(found, SW_RESTORE);
    }
    // A program just started by the user may hand the foreground on.
    SetForegroundWindow(found);
    return true;
}

WindowSize sizeAtDpi(WindowSize size, int fromDpi, int toDpi) {
    if (fromDpi <= 0 || toDpi <= 0 || fromDpi == toDpi) {
        return size;
    }
    const auto scaled = [&](std::int32_t v) {
        return static_cast<std::int32_t>((std::int64_t{v} * toDpi + fromDpi / 2) / fromDpi);
    };
    return {scaled(size.Width), scaled(size.Height)};
}

std::expected<std::unique_ptr<HostWindow>, Error> HostWindow::create(const std::wstring& title,
                                                                     WindowSize size,
                                                                     COLORREF background) {
    if (!registerClass()) {
        return std::unexpected(Error{"ウィンドウを作成できませんでした。"});
    }
    std::unique_ptr<HostWindow> host(new HostWindow());
    host->background_.reset(CreateSolidBrush(background));
    const RECT at = centredOnWorkArea(size);
    // WS_CLIPCHILDREN: erasing the background never paints over the content's child window.
    HWND window =
        CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                        at.left, at.top, at.right - at.left, at.bottom - at.top, nullptr, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return std::unexpected(Error{"ウィンドウを作成できませんでした。"});
    }
    host->window_ = window;
    host->wakeTarget_ = window;
    host->dpi_ = dpiOf(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host.get()));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::procedure));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return host;
}

HostWindow::~HostWindow() {
    // The window belongs to its thread; from any other the process's end takes it down.
    if (window_ != nullptr && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId()) {
        destroy();
    }
}

void HostWindow::dispatch(std::function<void()> work) {
    if (queue_.push(std::move(work))) {
        wake();
    }
}

void HostWindow::wake() {
    const HWND target = wakeTarget_.load();
    if (target == nullptr || PostMessageW(target, kRunQueue, 0, 0) == FALSE) {
        queue_.wakeLost();
    }
}

void HostWindow::setMinSize(WindowSize size) {
    minSize_ = size;
    minSizeDpi_ = dpi_;
}

WindowSize HostWindow::minSizeNow() const {
    return sizeAtDpi(minSize_, minSizeDpi_, dpi_);
}

void HostWindow::run() {
    MSG msg;
    while (!closed_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void HostWindow::close() {
    PostMessageW(wakeTarget_.load(), WM_CLOSE, 0, 0);
}

void HostWindow::destroy() {
    queue_.close();
    wakeTarget_ = nullptr;
    focusContent_ = nullptr;
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(std::exchange(window_, nullptr));
    }
    closed_ = true;
}

bool HostWindow::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (closed_) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Wakes for any message or after a slice, so the limit holds without messages too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                  QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
                return done();
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

void HostWindow::endSession() {
    if (!onEndingSession) {
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread stopping([done, stop = onEndingSession] {
        stop();
        done->store(true);
    });
    const auto end = std::chrono::steady_clock::now() + kEndSessionLimit;
    while (!done->load() && std::chrono::steady_clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Past the limit the stop path is left to the process's end.
    if (done->load()) {
        stopping.join();
    } else {
        stopping.detach();
    }
}

void HostWindow::setFocusContent(std::function<void()> moveFocus) {
    focusContent_ = std::move(moveFocus);
    if (window_ != nullptr && GetFocus() == window_) {
        focusContent();
    }
}

void HostWindow::focusContent() {
    // The content's own focus handling may hand the focus back to its parent for a moment;
    // that must not start another move inside this one.
    if (!focusContent_ || movingFocus_ || IsIconic(window_)) {
        return;
    }
    movingFocus_ = true;
    focusContent_();
    movingFocus_ = false;
}

LRESULT CALLBACK HostWindow::procedure(HWND h, UINT message, WPARAM w, LPARAM l) {
    auto* host = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (host == nullptr) {
        return DefWindowProcW(h, message, w, l);
    }
    return host->handle(message, w, l);
}

LRESULT HostWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case kRunQueue:
            if (queue_.runPending()) {
                wake();
            }
            return 0;
        case WM_CLOSE:
            closed_ = true;
            ShowWindow(window_, SW_HIDE);
            return 0;
        case WM_DESTROY:
            closed_ = true;
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (w != FALSE) {
                endSession();
            }
            return 0;
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window_, &client);
            FillRect(reinterpret_cast<HDC>(w), &client, background_.get());
            return 1;
        }
        case WM_GETMINMAXINFO:
            if (minSize_.Width > 0 && minSize_.Height > 0) {
                const WindowSize least = minSizeNow();
                auto* info = reinterpret_cast<MINMAXINFO*>(l);
                info->ptMinTrackSize = {least.Width, least.Height};
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            // Per-monitor aware: the system leaves the size to us. Its suggested rectangle keeps
            // the window's look on the new monitor; the minimum follows before the move asks.
            dpi_ = HIWORD(w);
            const RECT* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (w == SIZE_MINIMIZED) {
                // Zero bounds would leave the browser rendering for nothing; hiding it lets it
                // rest until the window is shown again.
                if (!minimised_) {
                    minimised_ = true;
                    if (onVisibility) {
                        onVisibility(false);
                    }
                }
                break;
            }
            if (onResize) {
                RECT client{};
                GetClientRect(window_, &client);
                onResize(client);
            }
            if (minimised_) {
                minimised_ = false;
                if (onVisibility) {
                    onVisibility(true);
                }
                // A focus that arrived while the content was still hidden did not reach it.
                if (GetFocus() == window_) {
                    focusContent();
                }
            }
            break;
        case WM_MOVE:
        case WM_MOVING:
            if (onMoved) {
                onMoved();
            }
            break;
        case WM_SETFOCUS:
            focusContent();
            return 0;
        case WM_ACTIVATE: {
            // The default handling of an activation that is not minimised sets the focus on this
            // window, after anything done before it; so the content takes it afterwards (through
            // WM_SETFOCUS, or here when the focus was already on this window and none came).
            const LRESULT result = DefWindowProcW(window_, message, w, l);
            if (LOWORD(w) != WA_INACTIVE && HIWORD(w) == 0 && GetFocus() == window_) {
                focusContent();
            }
            return result;
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, w, l);
}

}  // namespace quorvane::win
