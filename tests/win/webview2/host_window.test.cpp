// The main window's frame under Wine: placement, minimum size and its DPI, the work queue other
// threads feed, closing from another thread, and what the browser control is told (focus, moves,
// size, minimising), with a plain child window standing in for the control, which cannot run
// here. Wine's DefWindowProc, like Windows', sets the focus on a window it activates.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/host_window.hpp"

namespace quorvane::win {
namespace {

using namespace std::chrono_literals;

constexpr COLORREF kBackground = RGB(0x20, 0x80, 0x40);
constexpr COLORREF kContentColour = RGB(0xD0, 0x10, 0x30);

std::unique_ptr<HostWindow> makeWindow(WindowSize size = {640, 480}) {
    auto window = HostWindow::create(L"クオルヴェイン テスト", size, kBackground);
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? std::move(*window) : nullptr;
}

// Runs this thread's messages until `done` holds or the deadline passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 15s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

struct WindowDestroyer {
    void operator()(HWND h) const { DestroyWindow(h); }
};
using UniqueWindow = std::unique_ptr<HWND__, WindowDestroyer>;

// The stand-in for the browser control: a child window that paints itself in kContentColour.
// A window of the old focus order (below) keeps its content window in GWLP_USERDATA.
LRESULT CALLBACK standInProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ERASEBKGND) {
        RECT client;
        GetClientRect(h, &client);
        HBRUSH brush = CreateSolidBrush(kContentColour);
        FillRect(reinterpret_cast<HDC>(w), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefWindowProcW(h, message, w, l);
}

// The order the window used to follow: focus into the content, then the default handling.
LRESULT CALLBACK oldFocusOrderProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE) {
        if (auto content = reinterpret_cast<HWND>(GetWindowLongPtrW(h, GWLP_USERDATA))) {
            SetFocus(content);
        }
    }
    return DefWindowProcW(h, message, w, l);
}

const wchar_t* registered(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = name;
    RegisterClassW(&wc);
    return name;
}

UniqueWindow standInFor(HWND parent, RECT at) {
    static const wchar_t* const name = registered(L"QuorvaneBrowserStandIn", standInProc);
    return UniqueWindow(CreateWindowExW(0, name, L"", WS_CHILD | WS_VISIBLE, at.left, at.top,
                                        at.right - at.left, at.bottom - at.top, parent, nullptr,
                                        GetModuleHandleW(nullptr), nullptr));
}

UniqueWindow topLevel(const wchar_t* name, WNDPROC procedure, int x) {
    return UniqueWindow(CreateWindowExW(0, registered(name, procedure), name,
                                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 60, 300, 200, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr));
}

bool activate(HWND window) {
    SetForegroundWindow(window);
    return pumpUntil([&] { return GetForegroundWindow() == window; });
}

COLORREF screenPixel(HWND window, POINT client) {
    ClientToScreen(window, &client);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, client.x, client.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

TEST(HostWindowTest, OpensCentredOnTheWorkAreaWithItsTitle) {
    auto window = makeWindow({640, 480});
    ASSERT_TRUE(window);
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    RECT at{};
    ASSERT_TRUE(GetWindowRect(window->handle(), &at));
    EXPECT_EQ(at.right - at.left, 640);
    EXPECT_EQ(at.bottom - at.top, 480);
    EXPECT_NEAR((at.left + at.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((at.top + at.bottom) / 2, (area.top + area.bottom) / 2, 1);
    EXPECT_TRUE(IsWindowVisible(window->handle()));
    wchar_t title[64]{};
    GetWindowTextW(window->handle(), title, 64);
    EXPECT_STREQ(title, L"クオルヴェイン テスト");
}

TEST(HostWindowTest, CannotBeMadeSmallerThanItsMinimumAndReportsItsClientArea) {
    auto window = makeWindow({700, 600});
    ASSERT_TRUE(window);
    std::vector<RECT> resized;
    window->onResize = [&](RECT client) { resized.push_back(client); };
    window->setMinSize({500, 400});

    MINMAXINFO info{};
    SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 500);
    EXPECT_EQ(info.ptMinTrackSize.y, 400);

    SetWindowPos(window->handle(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT at{};
    GetWindowRect(window->handle(), &at);
    EXPECT_EQ(at.right - at.left, 500);
    EXPECT_EQ(at.bottom - at.top, 400);

    SetWindowPos(window->handle(), nullptr, 0, 0, 800, 650, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_FALSE(resized.empty());
    RECT client{};
    GetClientRect(window->handle(), &client);
    EXPECT_EQ(resized.back().right, client.right);
    EXPECT_EQ(resized.back().bottom, client.bottom);
    EXPECT_GT(client.right, 500);
}

TEST(HostWindowTest, WorkFromOtherThreadsRunsOnTheWindowThreadInOrderUntilClosed) {
    auto window = makeWindow();
    ASSERT_TRUE(window);
    const DWORD windowThread = GetCurrentThreadId();
    std::vector<int> ran;  // touched only on the window thread
    bool otherThread = false;

    std::thread feeder([&] {
        for (int i = 0; i < 200; ++i) {
            window->dispatch([&, i] {
                otherThread = otherThread || GetCurrentThreadId() != windowThread;
                ran.push_back(i);
            });
        }
        window->dispatch([&] { window->close(); });
    });
    window->run();  // returns only through the close queued last
    feeder.join();

    ASSERT_EQ(ran.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
    EXPECT_FALSE(otherThread);
    EXPECT_TRUE(window->closed());
    // Closing hides the window; it stays until destroyed, so shutdown can still use it.
    EXPECT_TRUE(IsWindow(window->handle()));
    EXPECT_FALSE(IsWindowVisible(window->handle()));
}

TEST(HostWindowTest, AUserCloseEndsTheLoopAndDestroyDropsWhatIsStillQueued) {
    auto window = makeWindow();
    ASSERT_TRUE(window);
    std::thread closer([&] { PostMessageW(window->handle(), WM_CLOSE, 0, 0); });
    window->run();
    closer.join();

    bool ran = false;
    window->dispatch([&] { ran = true; });
    HWND handle = window->handle();
    window->destroy();
    EXPECT_FALSE(IsWindow(handle));
    window->dispatch([&] { ran = true; });  // after destroy: ignored, not a crash
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
    }
    EXPECT_FALSE(ran);
}

TEST(HostWindowTest, PumpingStopsWhenTheConditionHoldsOrTheLimitPasses) {
    auto window = makeWindow();
    ASSERT_TRUE(window);
    bool done = false;
    window->dispatch([&] { done = true; });
    EXPECT_TRUE(window->pumpUntil([&] { return done; }, 30s));
    EXPECT_FALSE(window->pumpUntil([] { return false; }, 100ms));
    PostMessageW(window->handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window->pumpUntil([] { return false; }, 30s));  // a close ends the wait
}

TEST(HostWindowTest, AfterEveryActivationTheContentHoldsTheFocus) {
    auto other = topLevel(L"QuorvaneOtherWindow", DefWindowProcW, 40);
    ASSERT_TRUE(other);

    // The fault: focus moved into the content before the default handling is taken back by it.
    auto old = topLevel(L"QuorvaneOldFocusOrder", oldFocusOrderProc, 400);
    ASSERT_TRUE(old);
    auto oldContent = standInFor(old.get(), {0, 0, 200, 100});
    SetWindowLongPtrW(old.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(oldContent.get()));
    ASSERT_TRUE(activate(other.get()));
    ASSERT_TRUE(activate(old.get()));
    EXPECT_EQ(GetFocus(), old.get()) << "Wine no longer moves the focus as Windows does";
    old.reset();

    // The mend. The window was activated when it opened, before its content existed; the
    // content takes the focus as soon as it is there.
    auto window = makeWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window->handle()));
    SetFocus(window->handle());
    auto content = standInFor(window->handle(), {0, 0, 300, 200});
    int moves = 0;
    window->setFocusContent([&] {
        ++moves;
        SetFocus(content.get());
    });
    EXPECT_EQ(GetFocus(), content.get());

    // Alt+Tab, a click on the taskbar, or the program bringing itself forward.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(activate(other.get()));
        EXPECT_NE(GetFocus(), content.get());
        ASSERT_TRUE(activate(window->handle()));
        EXPECT_EQ(GetFocus(), content.get()) << "round " << round;
    }
    // A click on the window's own background gives the focus back to the content as well.
    SetFocus(window->handle());
    EXPECT_EQ(GetFocus(), content.get());
    EXPECT_GE(moves, 5);
}

TEST(HostWindowTest, TellsTheContentAboutMovesMinimisingAndShowingAgain) {
    auto window = makeWindow({640, 480});
    ASSERT_TRUE(window);
    std::vector<std::string> told;
    window->onResize = [&](RECT client) {
        told.push_back("size " + std::to_string(client.right) + "x" +
                       std::to_string(client.bottom));
    };
    window->onVisibility = [&](bool visible) { told.push_back(visible ? "visible" : "hidden"); };
    int moves = 0;
    window->onMoved = [&] { ++moves; };

    SetWindowPos(window->handle(), nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_GE(moves, 1) << "a moved window leaves the page's drop-down lists behind";
    EXPECT_TRUE(told.empty());

    RECT client{};
    GetClientRect(window->handle(), &client);
    const std::string fullSize =
        "size " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
    ShowWindow(window->handle(), SW_MINIMIZE);
    ASSERT_TRUE(pumpUntil([&] { return IsIconic(window->handle()); }));
    EXPECT_EQ(told, (std::vector<std::string>{"hidden"})) << "no zero size, only hidden";

    told.clear();
    ShowWindow(window->handle(), SW_RESTORE);
    ASSERT_TRUE(pumpUntil([&] { return !IsIconic(window->handle()); }));
    // The content gets its size back before it is shown, so it never shows at another size.
    EXPECT_EQ(told, (std::vector<std::string>{fullSize, "visible"}));
}

TEST(HostWindowTest, ANewMonitorDpiTakesTheSuggestedRectangleAndScalesTheMinimum) {
    auto window = makeWindow({640, 480});
    ASSERT_TRUE(window);
    window->setMinSize({500, 400});
    const auto minimum = [&] {
        MINMAXINFO info{};
        SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        return std::make_pair(info.ptMinTrackSize.x, info.ptMinTrackSize.y);
    };
    const auto rect = [&] {
        RECT at{};
        GetWindowRect(window->handle(), &at);
        return std::vector<LONG>{at.left, at.top, at.right, at.bottom};
    };
    ASSERT_EQ(minimum(), std::make_pair(500L, 400L));

    // Onto a 150 % monitor: the system suggests the same look at 1.5 times the pixels.
    RECT suggested{100, 50, 100 + 960, 50 + 720};
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(rect(), (std::vector<LONG>{100, 50, 1060, 770}));
    EXPECT_EQ(minimum(), std::make_pair(750L, 600L));

    // The user cannot shrink it below the scaled minimum there.
    SetWindowPos(window->handle(), nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(rect(), (std::vector<LONG>{100, 50, 850, 650}));

    // Back at 100 % (and by way of 125 %) the minimum is the original one exactly.
    suggested = {100, 50, 100 + 938, 50 + 750};
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(minimum(), std::make_pair(625L, 500L));
    suggested = {100, 50, 100 + 750, 50 + 600};
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(96, 96),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(minimum(), std::make_pair(500L, 400L));
    EXPECT_EQ(rect(), (std::vector<LONG>{100, 50, 850, 650}));
}

TEST(HostWindowTest, ItsBackgroundIsThePagesColourAndNeverPaintsOverTheContent) {
    auto window = makeWindow({640, 480});
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window->handle()));
    EXPECT_NE(GetWindowLongPtrW(window->handle(), GWL_STYLE) & WS_CLIPCHILDREN, 0);
    auto content = standInFor(window->handle(), {0, 0, 200, 150});
    const POINT inContent{100, 75};
    const POINT beside{400, 75};
    ASSERT_TRUE(pumpUntil([&] {
        return screenPixel(window->handle(), inContent) == kContentColour &&
               screenPixel(window->handle(), beside) == kBackground;
    })) << std::hex
        << screenPixel(window->handle(), inContent) << " " << screenPixel(window->handle(), beside);

    // Repainting the window alone (as each step of a resize does) leaves the content's pixels.
    RedrawWindow(window->handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
    GdiFlush();
    EXPECT_EQ(screenPixel(window->handle(), inContent), kContentColour);

    // Growing the window shows the page's colour where nothing is drawn yet, not white.
    SetWindowPos(window->handle(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    const POINT grown{800, 550};
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(window->handle(), grown) == kBackground; }))
        << std::hex << screenPixel(window->handle(), grown);
}

TEST(HostWindowTest, WorkThatHandlesMessagesDoesNotLetTheNextWorkRunInsideIt) {
    auto window = makeWindow();
    ASSERT_TRUE(window);
    const DWORD windowThread = GetCurrentThreadId();
    constexpr UINT kMarker = WM_APP + 50;
    std::vector<std::string> ran;
    bool insideFirst = false;
    bool nestedLoopEnded = false;

    window->dispatch([&] {
        insideFirst = true;
        // The page's next call arrives from another thread while this one waits in a nested
        // message loop, as a shell call on this thread does; the marker is posted after it.
        std::thread feeder([&] {
            window->dispatch(
                [&] { ran.push_back(insideFirst ? "second inside first" : "second"); });
            PostThreadMessageW(windowThread, kMarker, 0, 0);
        });
        feeder.join();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == kMarker) {
                nestedLoopEnded = true;
                break;
            }
            DispatchMessageW(&msg);
        }
        ran.push_back("first");
        insideFirst = false;
    });
    ASSERT_TRUE(pumpUntil([&] { return ran.size() == 2; }));
    EXPECT_TRUE(nestedLoopEnded);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

// Windows asks, then tells; the process may end as soon as the second message is answered, so
// the stop path must have run by then. Meanwhile the window thread still runs what other threads
// hand it (the stop path's scripts and boxes), or the two would wait on each other.
TEST(HostWindowTest, TheEndOfTheSessionIsAnsweredOnlyAfterTheStopPathRan) {
    auto window = makeWindow();
    ASSERT_TRUE(window);
    const DWORD windowThread = GetCurrentThreadId();
    std::atomic<int> stops = 0;
    std::atomic<bool> stopEnded = false;
    std::atomic<bool> handedWorkRan = false;
    window->onEndingSession = [&] {
        ++stops;
        std::promise<void> ran;
        window->dispatch([&] {
            handedWorkRan = GetCurrentThreadId() == windowThread;
            ran.set_value();
        });
        ran.get_future().wait();
        std::this_thread::sleep_for(300ms);
        stopEnded = true;
    };

    std::atomic<LRESULT> query = 0;
    std::atomic<bool> endedWhenAnswered = false;
    std::thread windows([&] {
        query = SendMessageW(window->handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        // A cancelled end (another program refused) changes nothing.
        SendMessageW(window->handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        SendMessageW(window->handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        endedWhenAnswered = stopEnded.load();
        window->dispatch([&] { window->close(); });
    });
    window->run();
    windows.join();

    EXPECT_EQ(query, TRUE);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(endedWhenAnswered);
    EXPECT_TRUE(handedWorkRan);
}

TEST(HostWindowTest, ASecondStartBringsTheVisibleWindowBackFromMinimised) {
    const std::wstring title = L"クオルヴェイン 二度目の起動";
    EXPECT_FALSE(showMainWindow(title)) << "no window of that title yet";
    auto created = HostWindow::create(title, {640, 480}, kBackground);
    ASSERT_TRUE(created);
    auto& window = **created;
    ShowWindow(window.handle(), SW_MINIMIZE);
    ASSERT_TRUE(pumpUntil([&] { return IsIconic(window.handle()) != FALSE; }));

    // From another thread, as from another process: the window's own thread restores it.
    std::atomic<bool> shown = false;
    std::thread second([&] { shown = showMainWindow(title); });
    EXPECT_TRUE(pumpUntil([&] { return shown && IsIconic(window.handle()) == FALSE; }));
    second.join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(IsWindowVisible(window.handle()));

    // A window that is closing hides first: it is not brought back.
    PostMessageW(window.handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return window.closed(); }));
    EXPECT_FALSE(showMainWindow(title));
    EXPECT_FALSE(IsWindowVisible(window.handle()));
}

}  // namespace
}  // namespace quorvane::win
