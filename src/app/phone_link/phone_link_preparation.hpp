#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/application/app.hpp"
#include "app/helper/helper_client.hpp"
#include "app/util/background_tasks.hpp"
#include "app/util/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/error.hpp"
#include "platform/process.hpp"

namespace quorvane {

// Phone Link's shell address; "explorer.exe" with it as the one argument starts the app.
inline constexpr std::string_view phoneLinkAppAddress =
    "shell:AppsFolder\\Microsoft.YourPhone_8wekyb3d8bbwe!App";

// Starts Phone Link, or brings it forward when it runs.
[[nodiscard]] inline ProcessLaunch phoneLinkLaunch() {
    return ProcessLaunch{"explorer.exe", {std::string(phoneLinkAppAddress)}};
}

// Gets Phone Link running, linked and showing its keypad, then out of the user's way: checks it
// through the helper, launches it when it has no window, waits for the keypad, asks the user to
// link a phone when there is none, and finally minimises it and brings the program forward.
// Each stage is shown on the page through onPLStartup. One preparation runs at a time.
class PhoneLinkPreparation {
  public:
    // `programWindow` gives the program's own window (noWindow while there is none);
    // `seriesRunning` tells whether a redial series runs, which ends a wait for a linked phone.
    PhoneLinkPreparation(App& app, Desktop& desktop, HelperClient& helper,
                         ProcessLauncher& launcher, Clock& clock,
                         std::function<WindowHandle()> programWindow,
                         std::function<bool()> seriesRunning);
    // Ends every preparation as stop() does.
    ~PhoneLinkPreparation();
    PhoneLinkPreparation(const PhoneLinkPreparation&) = delete;
    PhoneLinkPreparation& operator=(const PhoneLinkPreparation&) = delete;

    // Shows the stage ("starting", "needlink", "ready", "error") and its message on the page.
    void plStartup(std::string_view stage, std::string_view message);

    // Phone Link's state as the helper sees it, after selecting its Calls page.
    [[nodiscard]] std::expected<uiaResp, Error> plState();

    // The whole preparation on the calling thread; returns when it is done, at once while another
    // one runs or after stop(). A wait for a linked phone has no time limit: it ends when the
    // keypad shows, when a redial series runs, or on stop().
    void preparePhoneLink();

    // preparePhoneLink on a task of its own (the page's request); returns at once.
    void startPreparation();

    void minimizePhoneLinkAndFocus(std::string_view message);

    // Brings the program's window to the front when it exists.
    void focusSelf();

    // Tells the running preparations to end at their next wait and returns at once; later calls
    // of preparePhoneLink do nothing.
    void cancel();

    // Ends the running preparations at their next wait (without a further stage) and waits until
    // they have returned, whichever thread runs them; later calls do nothing. A helper request
    // in progress is waited for (at most its time-out).
    void stop();

  private:
    // Waits through the clock; false once stop() was called.
    [[nodiscard]] bool wait(std::chrono::nanoseconds duration);
    [[nodiscard]] bool beginRun();
    void endRun();
    void prepare();
    void launchPhoneLink();
    void awaitLinkedPhone();

    App& app_;
    Desktop& desktop_;
    HelperClient& helper_;
    ProcessLauncher& launcher_;
    Clock& clock_;
    const std::function<WindowHandle()> programWindow_;
    const std::function<bool()> seriesRunning_;

    StopSignal stopping_;
    std::mutex runsMu_;
    std::condition_variable runsDone_;
    int runs_ = 0;

    // Last, so that its tasks end before the members they use go.
    BackgroundTasks tasks_;
};

}  // namespace quorvane
