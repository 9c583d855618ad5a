// The emergency-stop key end to end under Wine: the real Windows hot key registered by the
// hot-key thread, Ctrl+Alt+S typed through the system's input queue, and a stand-in engine.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/shell/status_push.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"
#include "unit/app/shell/shell_fakes.hpp"
#include "win/windows_hot_keys.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The real keys, telling the test whether the registration went through and on which thread.
class WatchedHotKeys final : public HotKeys {
  public:
    bool registerStopKey() override {
        const bool registered = keys_.registerStopKey();
        registered_.set_value({registered, GetCurrentThreadId()});
        return registered;
    }
    bool waitForPress() override { return keys_.waitForPress(); }
    void end() override { keys_.end(); }

    std::future<std::pair<bool, DWORD>> registration() { return registered_.get_future(); }

  private:
    win::WindowsHotKeys keys_;
    std::promise<std::pair<bool, DWORD>> registered_;
};

bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

INPUT key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void typeCtrlAltS() {
    INPUT keys[] = {key(VK_CONTROL, false), key(VK_MENU, false), key('S', false),
                    key('S', true),         key(VK_MENU, true),  key(VK_CONTROL, true)};
    SendInput(static_cast<UINT>(std::size(keys)), keys, sizeof(INPUT));
}

class HotKeyThread : public ::testing::Test {
  protected:
    void SetUp() override { app.setPage(page); }

    testing::TempFolder folder;
    testing::FakeLocalClock localClock{{2025, 1, 2, 3, 4, 5}};
    App app{LoadedConfig{}, folder.path() / "config.json", localClock};
    std::shared_ptr<testing::RecordingPage> page = std::make_shared<testing::RecordingPage>();
    testing::Calls calls;
    testing::FakeEngine engine{calls};
};

TEST_F(HotKeyThread, CtrlAltSStopsTheRunningSeriesAndTheThreadEndsWithItsQueue) {
    engine.running = true;
    WatchedHotKeys keys;
    auto registration = keys.registration();
    std::thread thread([&] { hotkeyLoop(app, engine, keys); });
    const auto [registered, threadId] = registration.get();
    ASSERT_TRUE(registered);

    typeCtrlAltS();
    ASSERT_TRUE(eventually([&] { return calls.all().size() == 1; }));
    EXPECT_EQ(calls.all()[0], "engine stop 緊急停止ホットキー（Ctrl+Alt+S） (running)");
    EXPECT_FALSE(engine.running);

    // A press with nothing running still says so on the page.
    typeCtrlAltS();
    ASSERT_TRUE(eventually([&] { return calls.all().size() == 2; }));
    EXPECT_EQ(calls.all()[1], "engine stop 緊急停止ホットキー（Ctrl+Alt+S）");

    // Other messages of the thread are not presses; end() lets the thread be joined.
    PostThreadMessageW(threadId, WM_USER, 0, 0);
    keys.end();
    thread.join();
    EXPECT_EQ(calls.all().size(), 2u);
    EXPECT_EQ(page->scripts(),
              (std::vector<std::string>{"window.toast && toast(\"緊急停止しました\")",
                                        "window.toast && toast(\"緊急停止しました\")"}));
    EXPECT_TRUE(app.logLines().empty());
}

TEST_F(HotKeyThread, AKeyAlreadyTakenIsLoggedAndNothingStops) {
    // Another program's registration of the same key, here this thread's.
    ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, 'S'));
    engine.running = true;
    WatchedHotKeys keys;
    auto registration = keys.registration();
    std::thread thread([&] { hotkeyLoop(app, engine, keys); });
    const auto [registered, threadId] = registration.get();
    if (registered) {
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);  // end the loop so the failure is reported
    }
    thread.join();
    UnregisterHotKey(nullptr, 7);
    EXPECT_FALSE(registered);
    EXPECT_EQ(app.logLines(),
              std::vector<std::string>{"03:04:05  注意: 緊急停止ホットキー Ctrl+Alt+S "
                                       "を登録できませんでした（他アプリが使用中）"});
    EXPECT_TRUE(calls.all().empty());
    EXPECT_TRUE(engine.running);
}

}  // namespace
}  // namespace quorvane
