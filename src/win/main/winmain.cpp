// Quorvane.exe: the Windows ports handed to the program's run. Its one command-line form,
// "--self-check FILE", checks the set-up, writes the report to FILE and ends.

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/settings/config_file.hpp"
#include "app/shell/program.hpp"
#include "app/util/clock.hpp"
#include "platform/local_clock.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "win/host_window.hpp"
#include "win/page_calls.hpp"
#include "win/save_dialog.hpp"
#include "win/single_instance.hpp"
#include "win/wasapi_audio.hpp"
#include "win/webview2_runtime.hpp"
#include "win/webview2_window.hpp"
#include "win/wide_text.hpp"
#include "win/windows_desktop.hpp"
#include "win/windows_hot_keys.hpp"

namespace {

using namespace quorvane;

// The executable's full path; empty when Windows cannot say.
std::filesystem::path ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path);
}

std::string ownFileName(const std::filesystem::path& own) {
    return own.empty() ? std::string("Quorvane.exe") : win::fromWide(own.filename().wstring());
}

// The setup program installs the manual beside the program, as the release folder has it.
std::filesystem::path manualBeside(const std::filesystem::path& own) {
    return own.empty() ? std::filesystem::path() : own.parent_path() / L"利用マニュアル.pdf";
}

// FILE of "--self-check FILE"; empty for any other command line.
std::filesystem::path selfCheckReport() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::filesystem::path report;
    if (argv != nullptr && count == 3 && std::wstring_view(argv[1]) == L"--self-check" &&
        argv[2][0] != L'\0') {
        std::error_code error;
        report = std::filesystem::absolute(std::filesystem::path(argv[2]), error);
        if (error) {
            report = std::filesystem::path(argv[2]);
        }
    }
    LocalFree(argv);
    return report;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    win::WindowsDesktop desktop;
    const auto audio = makeWasapiAudioPort();
    const auto launcher = systemProcessLauncher();
    win::WindowsHotKeys hotKeys;
    const Paths& paths = systemPaths();
    const std::filesystem::path own = ownPath();
    // The main window once it is open; page calls run on a worker, while the save dialog must be
    // owned by the window and its thread.
    WebHost* mainWindow = nullptr;

    ProgramPorts ports{
        .desktop = desktop,
        .audio = *audio,
        .launcher = *launcher,
        .clock = steadyClock(),
        .localClock = systemLocalClock(),
        .hotKeys = hotKeys,
        .singleInstance = win::singleInstance,
        .releaseInstance = win::releaseSingleInstance,
        .showFirstInstance = [] { return win::showMainWindow(win::toWide(kWindowTitle)); },
        .createWindow = win::createWebView2Window,
        .dataFolder = dataDir(paths),
        .browserDataFolder = win::browserDataFolder(paths.environment("LOCALAPPDATA")),
        .manual = manualBeside(own),
        .chooseSavePath =
            [&mainWindow](const std::string& name) -> std::optional<std::filesystem::path> {
            if (mainWindow == nullptr) {
                return std::nullopt;
            }
            WebHost& host = *mainWindow;
            return win::callOnWindowThread<std::optional<std::filesystem::path>>(
                [&host](std::function<void()> work) { host.dispatch(std::move(work)); },
                [&host, name] {
                    return win::askCsvSavePath(win::webView2WindowHandle(host), name);
                },
                std::nullopt);
        },
        .uiaEnvironment = {.dataDir = [&paths] { return pathToUtf8(dataDir(paths)); },
                           .getEnv =
                               [&paths](std::string_view name) { return paths.environment(name); }},
        .ownProcess = ownFileName(own),
        .windowHandle =
            [](WebHost& host) {
                return static_cast<WindowHandle>(
                    reinterpret_cast<std::uintptr_t>(win::webView2WindowHandle(host)));
            },
        .selfCheckReport = selfCheckReport(),
        .windowOpened = [&mainWindow](WebHost& host) { mainWindow = &host; },
    };
    return runProgram(ports);
}
