#pragma once

#include <windows.h>

#include <expected>
#include <memory>

#include "platform/web_host.hpp"

namespace quorvane::win {

// The main window with its page in a WebView2 control, found through the installed runtime's
// registry entry (no loader DLL is shipped). Must be created on the thread that will run the
// message loop; that thread becomes a single-threaded COM apartment. Fails when no runtime is
// installed or the control cannot be created.
[[nodiscard]] std::expected<std::shared_ptr<WebHost>, Error> createWebView2Window(
    const WebHostOptions& options);

// The top-level window of a host made by createWebView2Window; null for any other host.
[[nodiscard]] HWND webView2WindowHandle(WebHost& host);

}  // namespace quorvane::win
