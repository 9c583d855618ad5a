#include "win/host_window.hpp"

#include <algorithm>
#include <utility>

namespace quorvane::win {
namespace {

constexpr wchar_t kClassName[] = L"Quorvane.MainWindow";
// Wakes the window thread to run the queue; also ends a GetMessage wait after a close.
constexpr UINT kRunQueue = WM_APP + 1;
constexpr int kIconResource = 1;

HICON programIcon(int metricX, int metricY) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                         IMAGE_ICON, GetSystemMetrics(metricX),
                                         GetSystemMetrics(metricY), 0));
}

bool registerClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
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

}  // namespace

std::expected<std::unique_ptr<HostWindow>, Error> HostWindow::create(const std::wstring& title,
                                                                     WindowSize size) {
    if (!registerClass()) {
        return std::unexpected(Error{"ウィンドウを作成できませんでした。"});
    }
    std::unique_ptr<HostWindow> host(new HostWindow());
    const RECT at = centredOnWorkArea(size);
    HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, at.left,
                                  at.top, at.right - at.left, at.bottom - at.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return std::unexpected(Error{"ウィンドウを作成できませんでした。"});
    }
    host->window_ = window;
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
    std::lock_guard lock(mu_);
    if (destroyed_) {
        return;
    }
    queue_.push_back(std::move(work));
    if (!wakePosted_) {
        wakePosted_ = PostMessageW(window_, kRunQueue, 0, 0) != FALSE;
    }
}

void HostWindow::runQueued() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mu_);
        batch.swap(queue_);
        wakePosted_ = false;
    }
    for (auto& work : batch) {
        {
            std::lock_guard lock(mu_);
            if (destroyed_) {
                return;
            }
        }
        work();
    }
}

void HostWindow::run() {
    MSG msg;
    while (!closed_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void HostWindow::close() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void HostWindow::destroy() {
    {
        std::lock_guard lock(mu_);
        destroyed_ = true;
        queue_.clear();
    }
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
            runQueued();
            return 0;
        case WM_CLOSE:
            closed_ = true;
            ShowWindow(window_, SW_HIDE);
            return 0;
        case WM_DESTROY:
            closed_ = true;
            return 0;
        case WM_GETMINMAXINFO:
            if (minSize_.Width > 0 && minSize_.Height > 0) {
                auto* info = reinterpret_cast<MINMAXINFO*>(l);
                info->ptMinTrackSize = {minSize_.Width, minSize_.Height};
                return 0;
            }
            break;
        case WM_SIZE:
            if (onResize) {
                RECT client{};
                GetClientRect(window_, &client);
                onResize(client);
            }
            break;
        case WM_ACTIVATE:
            if (LOWORD(w) != WA_INACTIVE && onActivate) {
                onActivate();
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window_, message, w, l);
}

}  // namespace quorvane::win
