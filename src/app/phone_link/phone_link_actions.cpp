/*
 * Acts on a screen target, first through the helper's UI automation and otherwise with a click at
 * the target's set point. The app, desktop, helper and clock are held by reference and must
 * outlive this object.
 */
#include "app/phone_link/phone_link_actions.hpp"

#include <utility>

#include "app/phone_link/screen_points.hpp"

namespace quorvane {

PhoneLinkActions::PhoneLinkActions(App& app, Desktop& desktop, HelperClient& helper, Clock& clock,
                                   std::function<WindowHandle()> programWindow)
    : app_(app),
      desktop_(desktop),
      helper_(helper),
      clock_(clock),
      programWindow_(std::move(programWindow)) {}

PhoneLinkActions::~PhoneLinkActions() {
    endAlert();  // a repeating alert waits on its own signal, not on the tasks' one
    tasks_.stop();
}

WindowHandle PhoneLinkActions::ownWindow() const {
    // An unset callback is allowed and means no window; calling an empty std::function would
    // throw.
    return programWindow_ ? programWindow_() : noWindow;
}

void PhoneLinkActions::waitForTasks() {
    tasks_.wait();
}

std::expected<void, Error> PhoneLinkActions::actPoint(const AppConfig& cfg, std::string_view label,
                                                      const ScreenPoint& p) {
    const std::string name(label);
    // A failed call, or an answer with neither success nor a usable position, falls through to the
    // set point. A centre of 0,0 counts as no position.
    if (p.UseUIA) {
        const auto resp = helper_.Invoke(p);
        if (!resp) {
            app_.log("UI オートメーション失敗（" + name + "）: " + resp.error().message +
                     " → 座標クリックで代替");
        } else if (resp->OK) {
            return {};
        } else if (resp->El && (resp->El->X != 0 || resp->El->Y != 0)) {
            // Found, but it offers no action: a click at its centre does what a hand would.
            clickScreen(desktop_, cfg, point{resp->El->X, resp->El->Y});
            return {};
        } else if (resp->Error == "notfound" && !p.Set) {
            // This message needs both "notfound" and no set point; with a set point the click
            // below is still tried.
            return std::unexpected(Error{"「" + name + "」が見つかりません"});
        }
    }
    if (p.Set) {
        clickPoint(desktop_, cfg, p);
        return {};
    }
    return std::unexpected(Error{"「" + name + "」が未設定です"});
}

}  // namespace quorvane
