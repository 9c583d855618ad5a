#include "win/windows_hot_keys.hpp"

#include <windows.h>

#include "win/system_function.hpp"

namespace quorvane::win {
namespace {

constexpr int kStopKeyId = 1;
constexpr UINT kCtrlAltNoRepeat = 0x4003;  // MOD_ALT | MOD_CONTROL | MOD_NOREPEAT
constexpr UINT kKeyS = 0x53;

}  // namespace

bool WindowsHotKeys::registerStopKey() {
    using Fn = BOOL(WINAPI*)(HWND, int, UINT, UINT);
    static const auto registerHotKey = systemFunction<Fn>(L"user32.dll", "RegisterHotKey");
    const bool registered = registerHotKey != nullptr &&
                            registerHotKey(nullptr, kStopKeyId, kCtrlAltNoRepeat, kKeyS) != FALSE;
    // The call gave this thread its message queue, so end() can post into it from now on.
    thread_ = GetCurrentThreadId();
    return registered;
}

bool WindowsHotKeys::waitForPress() {
    using Fn = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT);
    static const auto getMessage = systemFunction<Fn>(L"user32.dll", "GetMessageW");
    if (getMessage == nullptr) {
        return false;
    }
    MSG msg{};
    for (;;) {
        // Checked after thread_ was set: an end() that found no thread yet is seen here.
        if (ended_) {
            return false;
        }
        if (getMessage(&msg, nullptr, 0, 0) <= 0) {
            return false;
        }
        if (msg.message == WM_HOTKEY) {
            return true;  // any identifier: this thread registers only the one key
        }
        // Other messages of this thread are dropped without dispatching.
    }
}

void WindowsHotKeys::end() {
    using Fn = BOOL(WINAPI*)(DWORD, UINT, WPARAM, LPARAM);
    static const auto postThreadMessage = systemFunction<Fn>(L"user32.dll", "PostThreadMessageW");
    ended_ = true;
    if (const DWORD thread = thread_; thread != 0 && postThreadMessage != nullptr) {
        postThreadMessage(thread, WM_QUIT, 0, 0);
    }
}

}  // namespace quorvane::win
