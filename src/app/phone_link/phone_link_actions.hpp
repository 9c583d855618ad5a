#pragma once

// The phone_link room: the call actions on Phone Link (here, with dialling and hang-up in
// phone_link_dial.cpp and phone_link_hangup.cpp), screen points, the preparation and point
// recording. It uses application, settings and util, of engine only CallActions and of helper
// only HelperClient and the protocol.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/application/app.hpp"
#include "app/engine/call_actions.hpp"
#include "app/helper/helper_client.hpp"
#include "app/settings/config.hpp"
#include "app/util/background_tasks.hpp"
#include "app/util/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/error.hpp"

namespace quorvane {

// The call actions on Phone Link: dialling by the helper, by clicks and keys at recorded targets
// or by a tel: link; hanging up; what follows an answer. Every wait goes through the clock.
// Several threads may use one object at a time (the attempt task, the page's test actions);
// it keeps no state between calls but the form of digits Phone Link took and its background
// tasks, which end when it is destroyed.
class PhoneLinkActions final : public CallActions {
  public:
    // `programWindow` gives the program's own window for the flash after an answer, noWindow (or
    // an empty function) while there is none.
    PhoneLinkActions(App& app, Desktop& desktop, HelperClient& helper, Clock& clock,
                     std::function<WindowHandle()> programWindow = {});
    ~PhoneLinkActions() override;

    [[nodiscard]] std::expected<void, Error> dial(const AppConfig& cfg,
                                                  const std::string& number) override;
    void hangup(const AppConfig& cfg) override;
    [[nodiscard]] int callActive(const AppConfig& cfg) override;
    void onConnected(const AppConfig& cfg) override;
    void endAlert() override;

    // How often a repeating alert comes, and for how long after the answer.
    static constexpr std::chrono::seconds kAlertRepeatEvery{5};
    static constexpr std::chrono::seconds kAlertRepeatFor{60};

    // The "auto" method: one request that has the helper type the digits and call.
    [[nodiscard]] std::expected<void, Error> dialAuto(const AppConfig& cfg,
                                                      const std::string& number);

    // Puts the number into Phone Link's number field (NumberPos).
    [[nodiscard]] std::expected<void, Error> enterNumber(const AppConfig& cfg,
                                                         const std::string& number);

    // Presses a target: its UI element first, its recorded coordinates as the fallback.
    // `label` names the target in messages.
    [[nodiscard]] std::expected<void, Error> actPoint(const AppConfig& cfg, std::string_view label,
                                                      const ScreenPoint& p);

    // Waits until the background tasks started so far have ended by themselves.
    void waitForTasks();

  private:
    [[nodiscard]] std::expected<void, Error> dialUri(const AppConfig& cfg,
                                                     const std::string& number);
    [[nodiscard]] std::expected<void, Error> dialClick(const AppConfig& cfg,
                                                       const std::string& number);
    // Clears the focused field when configured and types the number.
    void typeNumber(const AppConfig& cfg, const std::string& number);
    void minimizeCallWindowSoon(const StopSignal& stop);
    // Keeps the form of digits a dial found to work and logs a change of it.
    void rememberKeys(const std::string& keys);
    // The program's own window, noWindow while there is none.
    [[nodiscard]] WindowHandle ownWindow() const;
    void playAlerts(const StopSignal& stop);
    void repeatAlert(const AppConfig& cfg, Clock::time_point answered, const StopSignal& ended);

    App& app_;
    Desktop& desktop_;
    HelperClient& helper_;
    Clock& clock_;
    const std::function<WindowHandle()> programWindow_;
    // How the helper types digits that this Phone Link takes once ("char" or "keydown"); empty
    // until a dial has found out.
    std::mutex keysMu_;
    std::string keys_;
    std::mutex alertMu_;
    // Fired when the repeating alert of the latest answer is to end; null before any.
    std::shared_ptr<StopSignal> alertEnded_;
    // Last, so that its tasks end before the members they use go.
    BackgroundTasks tasks_;
};

}  // namespace quorvane
