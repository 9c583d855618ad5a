/*
 * Talks to the running system for the setup program: it checks for the main program's mutex,
 * starts processes, waits, shows message boxes and finds embedded resources. Started processes are
 * not waited for; their handles are closed at once and they run on alone. Failed starts are
 * silent.
 */
#include <windows.h>

#include <string>
#include <thread>

#include "setup/setup_layout.hpp"
#include "setup/win/windows_setup_ports.hpp"
#include "win/wide_text.hpp"

namespace quorvane::setup::win {
namespace {

using quorvane::win::toWide;

// Closing the handles does not end the process; it only gives up this program's hold on it.
void closeProcessHandles(const PROCESS_INFORMATION& process) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

std::wstring systemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // On success the length excludes the terminator. A result of MAX_PATH or more means the buffer
    // was too small, and the text is not used.
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

}  // namespace

bool WindowsSetupShell::appRunning() {
    // This opens an existing mutex and never creates one, so asking does not make the program look
    // as if it were running.
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, toWide(mutexName_).c_str());
    if (mutex == nullptr) {
        return false;
    }
    // A mutex lives while any handle to it is open, so keeping this one would make later checks
    // answer true after the main program has ended.
    CloseHandle(mutex);
    return true;
}

void WindowsSetupShell::startProgram(const std::filesystem::path& program,
                                     const std::filesystem::path& workingDirectory) {
    // CreateProcessW may write to its command line, so it needs a buffer of its own. The quotes
    // keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       workingDirectory.c_str(), &startup, &process)) {
        closeProcessHandles(process);
    }
}

void WindowsSetupShell::startHiddenCommand(const std::string& command) {
    const std::wstring folder = systemFolder();
    // Without the system folder nothing is started, rather than a cmd.exe found some other way.
    if (folder.empty()) {
        return;
    }
    const std::wstring cmd = folder + L"\\cmd.exe";
    // The text after /C goes to the command processor as it is: it has quoting rules of its own,
    // which the C runtime's argument quoting would break.
    std::wstring commandLine = L"\"" + cmd + L"\" /C " + toWide(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // It starts in the system folder: a command processor whose working folder lies inside the
    // folder it removes could not remove that folder.
    if (CreateProcessW(cmd.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, folder.c_str(), &startup, &process)) {
        closeProcessHandles(process);
    }
}

void WindowsSetupShell::wait(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

int showSetupBox(const std::string& text, unsigned flags) {
    return MessageBoxW(nullptr, toWide(text).c_str(), toWide(boxCaption).c_str(), flags);
}

std::optional<std::string_view> embeddedPayload(const wchar_t* name) {
    const HRSRC found = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (found == nullptr) {
        return std::nullopt;
    }
    const HGLOBAL loaded = LoadResource(nullptr, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        return std::nullopt;
    }
    // The view points straight into the loaded program's resource, so it is valid while the
    // program runs and must not be freed. Its length comes from the resource, not from a
    // terminator.
    return std::string_view(static_cast<const char*>(bytes), SizeofResource(nullptr, found));
}

}  // namespace quorvane::setup::win
