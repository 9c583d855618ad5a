// The main window's frame under Wine: placement, minimum size, the work queue other threads feed,
// and closing from another thread. The browser control itself cannot run here.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/host_window.hpp"

namespace quorvane::win {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<HostWindow> makeWindow(WindowSize size = {640, 480}) {
    auto window = HostWindow::create(L"クオルヴェイン テスト", size);
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? std::move(*window) : nullptr;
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

}  // namespace
}  // namespace quorvane::win
