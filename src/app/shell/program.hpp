#pragma once

// The shell room: the program's life (here), its long-lived parts wired together
// (program_core.hpp), the page bridge and the embedded page, the status push and the
// emergency-stop key. It may use every room; no room uses it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/helper/uia.hpp"
#include "app/shell/status_push.hpp"
#include "app/audio/capture_clock.hpp"
#include "app/util/clock.hpp"
#include "platform/audio.hpp"
#include "platform/desktop.hpp"
#include "platform/local_clock.hpp"
#include "platform/process.hpp"
#include "platform/wall_clock.hpp"
#include "platform/web_host.hpp"

namespace quorvane {

inline constexpr std::string_view kWindowTitle = "クオルヴェイン";
inline constexpr std::string_view kAlreadyRunning =
    "すでに起動しています。タスクバーを確認してください。";
inline constexpr std::string_view kWebView2DownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

inline constexpr std::uint32_t kMessageBoxInformation = 0x40;  // MB_ICONINFORMATION, MB_OK
inline constexpr std::uint32_t kMessageBoxError = 0x10;        // MB_ICONERROR, MB_OK

// The operating system as one run of the program sees it. The entry points (Quorvane.exe's
// WinMain and quorvane-sim's main) only fill this in; everything they hand over outlives the run.
struct ProgramPorts {
    Desktop& desktop;
    AudioPort& audio;
    // Starts the automation helper and, without waiting, the programs the page asks for.
    ProcessLauncher& launcher;
    std::shared_ptr<Clock> clock;
    const LocalClock& localClock;
    // The PC's clock, which a scheduled start waits for.
    const WallClock& wallClock = systemWallClock();
    // The emergency-stop key; the hot-key thread waits on it.
    HotKeys& hotKeys;
    // False only when another instance of the program runs in this logon session.
    std::function<bool()> singleInstance;
    // Lets a later start be the first instance again; called as soon as the window is gone,
    // before the rest of shutdown. May be empty.
    std::function<void()> releaseInstance;
    // For a second start: brings the running instance's window to the front, restored when
    // minimised; false when it has no window to show (the box then says so). May be empty.
    std::function<bool()> showFirstInstance;
    // Creates the main window with its page; an error takes the "no browser control" way out.
    WebHostFactory createWindow;
    // The data folder (settings, logs, the helper's script) and the browser's profile folder.
    std::filesystem::path dataFolder;
    std::string browserDataFolder;
    // The user manual the page's link opens; empty when there is none.
    std::filesystem::path manual;
    // Where the user wants a file of the suggested name saved (a save dialog on Windows); none
    // when cancelled. Called where page calls run, which may not be the window's thread.
    std::function<std::optional<std::filesystem::path>(const std::string&)> chooseSavePath;
    UIA::Environment uiaEnvironment;
    // The file name of the program's own executable, which a point recording never takes.
    std::string ownProcess;
    // The program's own window on the desktop once the main window exists (noWindow where the
    // page is shown by some other program).
    std::function<WindowHandle(WebHost&)> windowHandle;
    // Where `--self-check FILE` writes its report; empty for an ordinary run. Such a run checks
    // the set-up once the page has reported, writes the file and closes, asking the user nothing.
    std::filesystem::path selfCheckReport{};
    // Told about the main window before its message loop runs (quorvane-sim prints the page's
    // address); may be empty.
    std::function<void(WebHost&)> windowOpened;
    // Time as the capture thread sees it.
    std::shared_ptr<CaptureClock> captureClock = steadyCaptureClock();
};

// The whole life of the program: start-up, the window's message loop on the calling thread, and
// shutdown. Returns the process's exit status, which is 0 on every path, the message boxes'
// included, but for a self-check whose report could not be written (1).
[[nodiscard]] int runProgram(ProgramPorts& ports);

}  // namespace quorvane
