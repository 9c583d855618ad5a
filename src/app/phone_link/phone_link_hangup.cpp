#include <chrono>

#include "app/phone_link/phone_link_actions.hpp"
#include "app/phone_link/screen_points.hpp"
#include "platform/synthetic_input.hpp"
#include "platform/window_lookup.hpp"

namespace quorvane {

using namespace std::chrono_literals;

void PhoneLinkActions::hangup(const AppConfig& cfg) {
    const std::string& method = cfg.HangupMethod;
    if (method == "click" || method == "both") {
        if (auto pressed = actPoint(cfg, "切断ボタン", cfg.HangupPos); !pressed) {
            app_.log("切断操作: " + pressed.error().message);
        }
    }
    if (method == "key" || method == "both") {
        focusWindow(desktop_, targetWindow(desktop_, cfg, cfg.HangupPos));
        (void)pressCombo(desktop_, cfg.HangupKey);
    }
}

void PhoneLinkActions::onConnected(const AppConfig& cfg) {
    if (cfg.DialMethod == "auto") {
        const auto shown = helper_.Call({{"cmd", "pl_callwin"}, {"action", "show"}}, 5s);
        if (!shown || !shown->OK) {
            // The call window may already be gone (answered elsewhere, closed): show the app.
            (void)helper_.Call({{"cmd", "pl_main"}, {"action", "show"}}, 5s);
        }
    } else {
        focusWindow(desktop_, targetWindow(desktop_, cfg, cfg.HangupPos));
    }
    if (programWindow_) {
        if (const WindowHandle own = programWindow_(); own != noWindow) {
            desktop_.flashWindow(own);
        }
    }
    app_.eval("window.onConnected && onConnected()");
    if (cfg.AlertSound) {
        tasks_.start([this](const StopSignal& stop) { playAlerts(stop); });
    }
}

void PhoneLinkActions::playAlerts(const StopSignal& stop) {
    for (int i = 0; i < 3; ++i) {
        desktop_.playAlert();
        if (!clock_.sleep(700ms, &stop)) {
            return;
        }
    }
}

}  // namespace quorvane
