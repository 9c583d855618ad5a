/*
 * Entry point of the setup program: it prepares the process, fetches the two embedded payloads,
 * builds the Windows implementations of the ports and leaves the rest to runSetup, whose result
 * becomes the exit code. If a payload cannot be had, it shows an error box and returns 1 before
 * any port is created.
 */
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "setup/setup_boxes.hpp"
#include "setup/setup_flow.hpp"
#include "setup/setup_layout.hpp"
#include "setup/win/dll_search.hpp"
#include "setup/win/windows_setup_ports.hpp"
#include "win/wide_text.hpp"

namespace {

using namespace quorvane::setup;

void setDpiAware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time, since a direct import would keep the program from starting on a
    // Windows whose user32.dll lacks the function.
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto set = user32 != nullptr
                         ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                               GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                         : nullptr;
    if (set != nullptr) {
        set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // per monitor, version 2
    }
}

std::vector<std::string> arguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Starts at 1 to leave out the program name, as runSetup expects; a failed split yields an
    // empty list.
    for (int i = 1; argv != nullptr && i < count; ++i) {
        args.push_back(quorvane::win::fromWide(argv[i]));
    }
    LocalFree(argv);
    return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    (void)win::restrictDllSearchToSystem();
    // DPI awareness must be set before the process creates a window, and the error box below is
    // one.
    setDpiAware();
    const auto program = win::embeddedPayload(L"QUORVANE_PROGRAM");
    const auto manual = win::embeddedPayload(L"QUORVANE_MANUAL");
    if (!program || !manual) {
        const Box box = errorBox("セットアップ プログラムが壊れています。入手し直してください。");
        win::showSetupBox(box.text, box.flags);
        return 1;
    }
    win::WindowsSetupEnvironment environment;
    win::WindowsSetupFiles files;
    win::WindowsRegistry registry;
    win::WindowsSetupShell shell{std::string(singleInstanceMutex)};
    SetupPorts ports{
        .environment = environment,
        .files = files,
        .registry = registry,
        .shell = shell,
        .msg = win::showSetupBox,
        .payloads = {.program = *program, .manual = *manual},
    };
    return runSetup(arguments(), ports);
}
