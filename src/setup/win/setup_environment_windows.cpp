/*
 * Answers the setup program's questions about environment variables, user folders and its own path
 * with Win32 calls. The two text queries retry with a larger buffer until the whole result fits.
 */
#include <windows.h>

#include <string>

#include "setup/win/windows_setup_ports.hpp"
#include "win/known_folder.hpp"
#include "win/wide_text.hpp"

namespace quorvane::setup::win {

std::string WindowsSetupEnvironment::variable(std::string_view name) const {
    const std::wstring wideName = quorvane::win::toWide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        // An unset variable and one set to nothing both end here.
        if (length == 0) {
            return {};
        }
        if (length < value.size()) {
            value.resize(length);
            return quorvane::win::fromWide(value);
        }
        // Too small a buffer makes the call return the size needed, terminator included: 300
        // characters give 301, and the next pass returns 300, which fits.
        value.resize(length);
    }
}

std::filesystem::path WindowsSetupEnvironment::knownFolder(KnownFolder folder) const {
    return quorvane::win::knownFolderPath(folder == KnownFolder::Programs ? FOLDERID_Programs
                                                                          : FOLDERID_Desktop);
}

std::filesystem::path WindowsSetupEnvironment::runningExecutable() const {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        // Here a short buffer only truncates and returns its own size, so the needed length is
        // unknown and the buffer doubles, from 260 to 520 and on.
        path.resize(path.size() * 2);
    }
}

}  // namespace quorvane::setup::win
