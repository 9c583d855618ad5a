#pragma once

#include <windows.h>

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
// every document).
struct ProcessFailureResponse {
    std::string logLine;
    bool reloadPage = false;
};

// `kind` is the runtime's COREWEBVIEW2_PROCESS_FAILED_KIND.
[[nodiscard]] ProcessFailureResponse respondToProcessFailure(int kind);

}  // namespace quorvane::win
