#pragma once

#include <cstdint>
#include <string_view>

#include "platform/desktop.hpp"

// Where the simulated desktop draws what, in physical pixels. Rectangles of elements are relative
// to the client area of their window; a window's client area is its whole rectangle.
namespace quorvane::sim::layout {

[[nodiscard]] constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color{r} | (Color{g} << 8) | (Color{b} << 16);
}

[[nodiscard]] constexpr point centre(rect r) {
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

[[nodiscard]] constexpr rect box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return {x, y, x + w, y + h};
}

[[nodiscard]] constexpr rect offset(rect r, point by) {
    return {r.Left + by.X, r.Top + by.Y, r.Right + by.X, r.Bottom + by.Y};
}

inline constexpr WindowSize kScreen{1920, 1080};
inline constexpr Color kDesktopColor = rgb(0, 90, 158);

inline constexpr std::string_view kProcess = "PhoneExperienceHost.exe";
inline constexpr std::int64_t kProcessId = 7316;
inline constexpr std::string_view kWindowClass = "WinUIDesktopWin32WindowClass";
inline constexpr std::string_view kMainTitle = "スマートフォン連携";
inline constexpr std::string_view kCallTitle = "通話";

// Phone Link's main window and its keyboard input child.
inline constexpr WindowHandle kMainWindow{0x10010};
inline constexpr WindowHandle kBridgeWindow{0x10011};
inline constexpr WindowHandle kInputSite{0x10012};
inline constexpr rect kMainRect = box(160, 90, 900, 720);
inline constexpr Color kMainColor = rgb(243, 243, 243);

inline constexpr rect kMessagesTab = box(16, 16, 140, 40);
inline constexpr rect kCallsTab = box(166, 16, 140, 40);
inline constexpr rect kPhotosTab = box(316, 16, 140, 40);
inline constexpr rect kSearchBox = box(16, 80, 360, 36);
inline constexpr rect kContactList = box(16, 130, 360, 560);
inline constexpr std::int32_t kContactHeight = 56;
inline constexpr rect kAccumulator = box(420, 80, 440, 56);
inline constexpr point kKeypadOrigin{460, 160};
inline constexpr WindowSize kKeySize{120, 70};
inline constexpr std::int32_t kKeyGap = 10;
inline constexpr rect kCallButton = box(520, 480, 180, 56);
inline constexpr rect kBackspaceButton = box(720, 480, 120, 56);
inline constexpr rect kLinkButton = box(340, 400, 220, 48);
inline constexpr Color kKeyColor = rgb(251, 251, 251);
inline constexpr Color kCallButtonColor = rgb(16, 124, 16);
inline constexpr Color kFieldColor = rgb(255, 255, 255);

// The call window; each call gets a window of its own.
inline constexpr WindowHandle kFirstCallWindow{0x20010};
inline constexpr rect kCallRect = box(1180, 120, 360, 600);
inline constexpr Color kCallColor = rgb(32, 32, 32);
inline constexpr rect kCallTexts = box(0, 0, 360, 300);
inline constexpr rect kMuteButton = box(40, 360, 80, 80);
inline constexpr rect kDialpadButton = box(140, 360, 80, 80);
inline constexpr rect kEndCallButton = box(130, 500, 100, 60);
inline constexpr Color kEndCallColor = rgb(196, 43, 28);

// A window of another program, which nothing of Phone Link's may be mistaken for.
inline constexpr WindowHandle kNotepadWindow{0x30010};
inline constexpr std::string_view kNotepadTitle = "メモ - メモ帳";
inline constexpr std::string_view kNotepadProcess = "notepad.exe";
inline constexpr std::int64_t kNotepadProcessId = 6120;
inline constexpr rect kNotepadRect = box(40, 860, 600, 180);
inline constexpr Color kNotepadColor = rgb(255, 255, 255);

}  // namespace quorvane::sim::layout
