#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <string>

namespace quorvane::win {

// Tries of a failed browser-control creation after the first. A failure is mostly a browser
// process that did not come up in time; a user data folder already in use by another program
// with other options (ERROR_INVALID_STATE) stays so, and is not tried again.
inline constexpr int kControllerRetries = 2;
inline constexpr HRESULT kUserDataFolderInUse = static_cast<HRESULT>(0x8007139F);

// Whether the control is created again after `attempts` tries, the last of which gave `result`.
[[nodiscard]] constexpr bool retryControllerCreation(HRESULT result, int attempts) {
    return FAILED(result) && result != kUserDataFolderInUse && attempts <= kControllerRetries;
}

// What the window does when one of the browser's processes failed: the line for the program's
// log, and whether the page is loaded again (its bridge comes back with it, being installed for
// every document) or the whole control is made again on the same window (its browser process is
// gone, and the control with it).
struct ProcessFailureResponse {
    std::string logLine;
    bool reloadPage = false;
    bool newBrowser = false;
};

// The answers to the failures of one window's browser over its life. A page that hangs is
// reported again and again while it hangs; a single report is often a long script that then
// finishes, so only the second report in a row reloads the page.
class ProcessFailureWatch {
  public:
    // `kind` is the runtime's COREWEBVIEW2_PROCESS_FAILED_KIND.
    [[nodiscard]] ProcessFailureResponse failed(int kind);

    // The page showed that it runs (it called the program, or a new one was loaded): the next
    // report of a hang counts as the first.
    void pageAnswered() { unresponsiveReports_ = 0; }

  private:
    int unresponsiveReports_ = 0;
};

// The steps of making the browser control again, each on the window thread; the first two give
// the runtime's result once its answer has come.
struct BrowserRebuildSteps {
    std::function<HRESULT()> createEnvironment;
    std::function<HRESULT()> createController;
    // Between two tries of the controller.
    std::function<void()> pause;
    std::function<void()> loadPage;
};

// The environment, then the controller (tried again as at the first creation), then the page
// loaded into it; the failing step's result when it could not be made.
[[nodiscard]] std::expected<void, HRESULT> rebuildBrowser(const BrowserRebuildSteps& steps);

}  // namespace quorvane::win
