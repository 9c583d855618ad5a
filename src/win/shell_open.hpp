#pragma once

#include <windows.h>

#include <shellapi.h>

#include <expected>
#include <string_view>

#include "platform/error.hpp"

namespace quorvane::win {

// Opens a file, folder or address (a tel: link, a web page) with its default handler, from any
// thread: the thread becomes a COM apartment for the call when it is none yet. The shell shows
// nothing of its own (no "choose an app" box when nothing handles the target) and is done with
// the target when this returns. The error is the system's own text. May handle window messages
// while it runs, as the shell does on a thread with windows.
[[nodiscard]] std::expected<void, Error> openWithShell(std::string_view target);

// The same through the given ShellExecuteExW (tests watch what the shell is called with).
using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
[[nodiscard]] std::expected<void, Error> openWithShell(std::string_view target,
                                                       ShellExecuteExFunction shellExecuteEx);

}  // namespace quorvane::win
