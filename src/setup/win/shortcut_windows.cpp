// Shortcuts are written by the shell's link object itself (IShellLinkW, saved through
// IPersistFile), not through the scripting host's WScript.Shell, which policy may disable.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cwchar>
#include <string>

#include "setup/win/windows_setup_ports.hpp"
#include "win/com_apartment.hpp"
#include "win/wide_text.hpp"

namespace quorvane::setup::win {
namespace {

using Microsoft::WRL::ComPtr;
using quorvane::win::toWide;

// HRESULT is signed; the cast keeps its bits, so 0x80070005 reaches systemError unchanged.
Error comError(HRESULT hr) {
    return systemError(static_cast<unsigned long>(hr));
}

struct IconLocation {
    std::wstring path;
    int index = 0;
};

// "path,index" as shortcuts name an icon; a path without a trailing index is icon 0.
IconLocation splitIconLocation(const std::wstring& location) {
    // The last comma counts, since a folder or file name may contain commas too.
    const auto comma = location.rfind(L',');
    if (comma == std::wstring::npos || comma + 1 == location.size()) {
        return {location, 0};
    }
    const std::wstring digits = location.substr(comma + 1);
    wchar_t* end = nullptr;
    const long index = std::wcstol(digits.c_str(), &end, 10);
    // Text left after the number means the comma belonged to the path: in C:\a,b\x.ico the rest is
    // "b\x.ico", so the whole text is the path with icon 0. In C:\a\x.exe,2 the rest is "2",
    // giving C:\a\x.exe and icon 2.
    if (end == nullptr || *end != L'\0') {
        return {location, 0};
    }
    return {location.substr(0, comma), static_cast<int>(index)};
}

}  // namespace

std::expected<void, Error> WindowsSetupShell::createShortcut(const Shortcut& shortcut) {
    // Declared before the COM pointers so that it is destroyed after them, once they have released
    // their objects.
    const quorvane::win::ComApartment apartment;
    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.GetAddressOf()));
    if (FAILED(hr)) {
        return std::unexpected(comError(hr));
    }
    // Keeps the latest result in hr. The || chains stop at the first failure, so hr then holds
    // exactly the error to return.
    const auto failed = [&](HRESULT result) {
        hr = result;
        return FAILED(result);
    };
    if (failed(link->SetPath(shortcut.target.c_str())) ||
        failed(link->SetWorkingDirectory(shortcut.workingDirectory.c_str())) ||
        failed(link->SetDescription(toWide(shortcut.description).c_str()))) {
        return std::unexpected(comError(hr));
    }
    if (!shortcut.arguments.empty() &&
        failed(link->SetArguments(toWide(shortcut.arguments).c_str()))) {
        return std::unexpected(comError(hr));
    }
    if (!shortcut.iconLocation.empty()) {
        const IconLocation icon = splitIconLocation(toWide(shortcut.iconLocation));
        if (failed(link->SetIconLocation(icon.path.c_str(), icon.index))) {
            return std::unexpected(comError(hr));
        }
    }
    ComPtr<IPersistFile> file;
    // The setters above change only the object in memory; Save writes the link file, so an earlier
    // failure leaves no new file behind.
    if (failed(link.As(&file)) || failed(file->Save(shortcut.link.c_str(), TRUE))) {
        return std::unexpected(comError(hr));
    }
    return {};
}

}  // namespace quorvane::setup::win
