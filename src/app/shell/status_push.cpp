/*
 * Sends the page a steady stream of state records and turns the stop key into an engine stop.
 * statusLoop paces pass, which has the page run a script holding the uiStatus record. lastProbe_
 * and window_ carry the window search over from one pass to the next without a lock, so uiStatus
 * must not run on two threads at once.
 */
#include "app/shell/status_push.hpp"

#include "detect/status.hpp"
#include "platform/window_lookup.hpp"

namespace quorvane {

nlohmann::ordered_json StatusPush::uiStatus() {
    nlohmann::ordered_json status;
    status["engine"] = engine_.State();
    const AudioInfo info = audio_.Info();
    detect::Status heard;
    // Only the copy is made inside the callback; the JSON is built from it afterwards.
    audio_.With([&](detect::Detector& det) { heard = det.status(); });
    status["audio"] = detect::toJson(heard);
    status["audioOk"] = info.ok;
    status["audioErr"] = info.err;
    status["audioName"] = info.name;

    const auto now = clock_.now();
    // The first call has no lastProbe_ and searches. After a probe at 0 ms, a pass at 2000 ms
    // still reuses the title and one at 2200 ms searches again.
    if (!lastProbe_ || now - *lastProbe_ > kWindowProbeEvery) {
        const AppConfig cfg = app_.Config();
        const WindowHandle found = findWindow(desktop_, cfg.ProcessName, cfg.WindowTitle, "");
        // A window that is gone clears the old title.
        window_ = found == noWindow ? std::string() : desktop_.windowText(found);
        lastProbe_ = now;
    }
    status["window"] = window_;

    const UIA::StatusInfo helper = helper_.Status();
    status["uiaOn"] = helper.running;
    status["uiaLang"] = helper.lang;
    status["uiaErr"] = helper.lastErr;
    return status;
}

void StatusPush::pass() {
    // The guard skips the call while the page has no onStatus handler.
    app_.eval("window.onStatus && onStatus(" + jsArg(uiStatus()) + ")");
}

void StatusPush::statusLoop(const StopSignal& stop) {
    auto tick = clock_.now() + kStatusPeriod;
    for (;;) {
        const auto wait = tick - clock_.now();
        // An overdue tick skips the sleep but not the stop check, so a loop that is always late
        // can still end.
        if (stop.fired() || (wait.count() > 0 && !clock_.sleep(wait, &stop))) {
            return;
        }
        pass();
        const auto now = clock_.now();
        // Ticks stay on the 200 ms grid: if the pass for tick 200 ends at 650, tick moves to 400,
        // then 600, runs at once, and the next is 800.
        tick += kStatusPeriod;
        // Behind by more than a period: keep only the latest missed tick, so that one pass
        // follows at once and the rest are dropped.
        while (tick + kStatusPeriod <= now) {
            tick += kStatusPeriod;
        }
    }
}

void hotkeyLoop(App& app, EngineControl& engine, HotKeys& keys) {
    if (!keys.registerStopKey()) {
        app.log("注意: 緊急停止ホットキー Ctrl+Alt+S を登録できませんでした（他アプリが使用中）");
        return;
    }
    while (keys.waitForPress()) {
        engine.Stop("緊急停止ホットキー（Ctrl+Alt+S）");
        app.toast("緊急停止しました");
    }
}

}  // namespace quorvane
