/*
 * Ends a call, and after an answer brings the call to the user's attention: windows come forward,
 * the page is told and a sound may play. A repeating alert runs in a background task and shares a
 * stop signal with this object. A newer answer or endAlert() fires that signal, and the task ends
 * at its next wait or check.
 */
#include <chrono>
#include <utility>

#include "app/phone_link/phone_link_actions.hpp"
#include "app/phone_link/screen_points.hpp"
#include "platform/synthetic_input.hpp"
#include "platform/window_lookup.hpp"

namespace quorvane {

using namespace std::chrono_literals;

void PhoneLinkActions::hangup(const AppConfig& cfg) {
    const std::string& method = cfg.HangupMethod;
    if (method == "click" || method == "both") {
        // A failed click is only logged, so that with "both" the key is still sent.
        if (auto pressed = actPoint(cfg, "切断ボタン", cfg.HangupPos); !pressed) {
            app_.log("切断操作: " + pressed.error().message);
        }
    }
    if (method == "key" || method == "both") {
        // The key reaches only the focused window, so the focus has to move first.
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
    if (const WindowHandle own = ownWindow(); own != noWindow) {
        desktop_.flashWindow(own);
    }
    app_.eval("window.onConnected && onConnected()");
    if (!cfg.RepeatAlert) {
        if (cfg.AlertSound) {
            tasks_.start([this](const StopSignal& stop) { playAlerts(stop); });
        }
        return;
    }
    // Each answer has its own signal, so ending the former alert leaves the new one running.
    auto ended = std::make_shared<StopSignal>();
    std::shared_ptr<StopSignal> previous;
    {
        std::lock_guard lock(alertMu_);
        previous = std::exchange(alertEnded_, ended);
    }
    if (previous) {
        previous->fire();
    }
    // The settings are copied and the signal is shared because the task outlives this call. The
    // answer time is taken now, so the first sounds do not delay the repeats.
    tasks_.start([this, cfg, ended, answered = clock_.now()](const StopSignal&) {
        if (cfg.AlertSound) {
            playAlerts(*ended);
        }
        repeatAlert(cfg, answered, *ended);
    });
}

void PhoneLinkActions::endAlert() {
    std::lock_guard lock(alertMu_);
    if (alertEnded_) {
        alertEnded_->fire();
    }
}

// For a user who is not at the desk when the line finally answers: the window comes forward and
// flashes, and the sound plays, again and again until they close the banner.
void PhoneLinkActions::repeatAlert(const AppConfig& cfg, Clock::time_point answered,
                                   const StopSignal& ended) {
    // Runs at 5, 10 and so on up to 55 seconds: eleven repeats, with none at 60.
    for (auto since = kAlertRepeatEvery; since < kAlertRepeatFor; since += kAlertRepeatEvery) {
        // Counted from the answer and not from the last round, so the times do not drift: after
        // 2.1 seconds of sound about 2.9 remain. A late round starts at once.
        const auto wait = answered + since - clock_.now();
        if (wait.count() > 0 && !clock_.sleep(wait, &ended)) {
            return;
        }
        // Needed for a late round, which skips the sleep and its check of the signal.
        if (ended.fired()) {
            return;
        }
        if (const WindowHandle own = ownWindow(); own != noWindow) {
            focusWindow(desktop_, own);
            desktop_.flashWindow(own);
        }
        if (cfg.AlertSound) {
            playAlerts(ended);
        }
    }
}

// The pause also follows the third sound, so an undisturbed run takes about 2.1 seconds.
void PhoneLinkActions::playAlerts(const StopSignal& stop) {
    for (int i = 0; i < 3; ++i) {
        desktop_.playAlert();
        if (!clock_.sleep(700ms, &stop)) {
            return;
        }
    }
}

}  // namespace quorvane
