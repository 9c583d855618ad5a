/*
 * Tests the status record pushed to the page and the loop that turns presses of the emergency stop
 * key into engine stops. The fixture wires the real push object to fakes, with a clock that moves
 * by hand, so seconds of polling pass without real waiting. The page keeps each script and then
 * runs a hook on it, which lets a test act from inside a running pass, by moving the clock or
 * firing the stop signal. The hot key tests build their own app and feed the loop through a press
 * queue.
 */
#include "app/shell/status_push.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/shell/press_queue.hpp"
#include "shell_fakes.hpp"
#include "support/fake_audio_port.hpp"
#include "support/fake_clock.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_folder.hpp"
#include "unit/platform/fake_desktop.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

// A page that runs a test's hook on every script, to act at a given pass.
class HookedPage final : public PageScriptSink {
  public:
    std::function<void(const std::string&)> hook;
    std::vector<std::string> scripts;
    void queueScript(std::string script) override {
        // Stored before the hook runs, so the hook already finds this script in the list. It runs
        // on the thread that queued the script.
        scripts.push_back(script);
        if (hook) {
            hook(script);
        }
    }
};

class StatusPushTest : public ::testing::Test {
  protected:
    StatusPushTest()
        : app(LoadedConfig{}, folder.path() / "config.json", localClock),
          port(std::make_shared<testing::FakeAudioPort>(testing::FakeAudioScript{})),
          audio(newAudioMonitor(port)),
          push(app, engine, *audio, helper, desktop, clock) {
        app.setPage(page);
        desktop.windows = {
            {testing::handle(7), "スマートフォン連携", "PhoneExperienceHost.exe", 100}};
    }

    // Members are built in this order whatever the constructor's list says: the folder and local
    // clock must precede app, calls must precede the fakes that refer to it, and push comes last
    // because it is given nearly everything above. Destruction runs the other way, so push goes
    // first.
    testing::TempFolder folder;
    testing::FakeLocalClock localClock{{2025, 1, 2, 3, 4, 5}};
    App app;
    std::shared_ptr<HookedPage> page = std::make_shared<HookedPage>();
    testing::Calls calls;
    testing::FakeEngine engine{calls};
    testing::FakeHelper helper{calls};
    testing::FakeDesktop desktop;
    testing::ManualClock clock;
    std::shared_ptr<testing::FakeAudioPort> port;
    std::unique_ptr<AudioMonitor> audio;
    StatusPush push;
};

TEST_F(StatusPushTest, TheRecordHasItsKeysInOrderAndZeroAudioWithoutDetector) {
    // Four values are set but three reach the record, as uiaOn, uiaLang and uiaErr; the last one,
    // "5.1", has no key in the expected list.
    helper.status = {true, "ConstrainedLanguage", "前回の失敗", "5.1"};
    engine.running = true;
    const ordered_json status = push.uiStatus();
    std::vector<std::string> keys;
    for (const auto& [key, value] : status.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"engine", "audio", "audioOk", "audioErr", "audioName",
                                              "window", "uiaOn", "uiaLang", "uiaErr"}));
    EXPECT_EQ(status["engine"], engine.State());
    EXPECT_EQ(status["audio"], detect::toJson(detect::Status{}));
    EXPECT_EQ(status["audio"].size(), 15U);
    EXPECT_EQ(status["audioOk"], false);
    EXPECT_EQ(status["window"], "スマートフォン連携");
    EXPECT_EQ(status["uiaOn"], true);
    EXPECT_EQ(status["uiaLang"], "ConstrainedLanguage");
    EXPECT_EQ(status["uiaErr"], "前回の失敗");
}

TEST_F(StatusPushTest, TheWindowIsProbedAtMostEveryTwoSeconds) {
    EXPECT_EQ(push.uiStatus()["window"], "スマートフォン連携");  // the first pass probes
    // With the window gone, a remembered title can be told from a fresh probe, which would give an
    // empty string.
    desktop.windows.clear();
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(push.uiStatus()["window"], "スマートフォン連携");  // not more than 2 s yet
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(push.uiStatus()["window"], "");
}

TEST_F(StatusPushTest, EachPassSendsOneOnStatusScript) {
    push.pass();
    ASSERT_EQ(page->scripts.size(), 1U);
    // The expected text comes from a second uiStatus() call, which matches because neither the
    // clock nor the fakes have changed since the pass. The leading check makes the script do
    // nothing on a page that has not defined onStatus.
    EXPECT_EQ(page->scripts[0], "window.onStatus && onStatus(" + jsArg(push.uiStatus()) + ")");
}

TEST_F(StatusPushTest, PassesKeepTheGridAndAnOverrunIsFollowedByOnePassAtOnce) {
    StopSignal stop;
    std::vector<long long> at;
    page->hook = [&](const std::string&) {
        at.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()).count());
        if (at.size() == 2) {
            clock.advance(std::chrono::milliseconds(500));  // this pass overruns
        }
        // The loop runs on the test's own thread, so the signal has to be fired from inside a pass
        // for the call below to return.
        if (at.size() == 5) {
            stop.fire();
        }
    };
    push.statusLoop(stop);
    // The grid is 200 ms. The pass at 400 takes 500 ms and ends at 900, having missed 600 and 800;
    // these are made up by a single pass at 900, and the next ones fall on the grid again at 1000
    // and 1200.
    EXPECT_EQ(at, (std::vector<long long>{200, 400, 900, 1000, 1200}));
}

TEST(HotKeyLoop, EveryPressStopsTheEngineAndToasts) {
    testing::TempFolder folder;
    testing::FakeLocalClock localClock{{2025, 1, 2, 3, 4, 5}};
    App app(LoadedConfig{}, folder.path() / "config.json", localClock);
    auto page = std::make_shared<HookedPage>();
    app.setPage(page);
    testing::Calls calls;
    testing::FakeEngine engine{calls};
    engine.running = true;

    PressQueue keys;
    std::thread thread([&] { hotkeyLoop(app, engine, keys); });
    keys.press();
    keys.press();
    // Ending the queue lets the loop return, so that join() finishes. Both presses must still be
    // handled, even if the thread gets going after this line.
    keys.end();
    thread.join();
    // The first press finds the engine running and the second finds it stopped, yet both call Stop
    // and both show a toast.
    EXPECT_EQ(calls.all(),
              (std::vector<std::string>{"engine stop 緊急停止ホットキー（Ctrl+Alt+S） (running)",
                                        "engine stop 緊急停止ホットキー（Ctrl+Alt+S）"}));
    EXPECT_EQ(page->scripts,
              (std::vector<std::string>{"window.toast && toast(\"緊急停止しました\")",
                                        "window.toast && toast(\"緊急停止しました\")"}));
    EXPECT_TRUE(app.logLines().empty());
}

TEST(HotKeyLoop, AKeyHeldElsewhereIsLoggedOnceAndNothingStops) {
    testing::TempFolder folder;
    testing::FakeLocalClock localClock{{2025, 1, 2, 3, 4, 5}};
    App app(LoadedConfig{}, folder.path() / "config.json", localClock);
    testing::Calls calls;
    testing::FakeEngine engine{calls};
    // Built with false, the queue stands for a key that could not be registered. The loop must
    // then return by itself, since it runs on this thread and end() is not called, and the press
    // queued beforehand must have no effect.
    PressQueue keys(false);
    keys.press();
    hotkeyLoop(app, engine, keys);
    EXPECT_EQ(app.logLines(),
              std::vector<std::string>{"03:04:05  注意: 緊急停止ホットキー Ctrl+Alt+S "
                                       "を登録できませんでした（他アプリが使用中）"});
    EXPECT_TRUE(calls.all().empty());
}

}  // namespace
}  // namespace quorvane
