/*
 * Reads back what a setup run left behind and prepares the process around it. Shortcuts and
 * registry values are fetched with direct Windows calls rather than through the setup ports, so a
 * test does not check a port against itself. Failed reads come back as empty results, which the
 * tests compare or assert on. A scoped variable redirects folders for the length of a test, and a
 * polling helper covers effects that arrive after a run has returned.
 */
#pragma once

#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "platform/paths.hpp"
#include "win/wide_text.hpp"

namespace quorvane::setup::testing {

// Relative to HKEY_CURRENT_USER, the root that both registry helpers below open.
inline const std::string uninstallKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane";

// Sets a variable of this process (and of the children it starts) and restores it afterwards.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(name, old, 32768);
        // Length 0 means unset or empty, and either is restored by removing the variable. The
        // buffer holds the longest value Windows allows, 32767 characters and the terminator.
        if (length > 0 && length < 32768) {
            old_ = std::wstring(old, length);
        }
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// A shortcut as the shell reads it back.
struct ShortcutFile {
    std::wstring target, arguments, workingDirectory, description, iconPath;
    int iconIndex = 0;
};

inline std::optional<ShortcutFile> readShortcut(const std::filesystem::path& link) {
    using Microsoft::WRL::ComPtr;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<ShortcutFile> result;
    {
        // The inner block releases both interfaces before CoUninitialize runs.
        ComPtr<IShellLinkW> shellLink;
        ComPtr<IPersistFile> file;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IShellLinkW,
                                       reinterpret_cast<void**>(shellLink.GetAddressOf()))) &&
            SUCCEEDED(shellLink.As(&file)) && SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
            ShortcutFile read;
            wchar_t text[1024] = {};
            // The target from the item list, which keeps the full Unicode names; Wine's
            // GetPath answers from the link's ANSI copy of the path and loses Japanese.
            PIDLIST_ABSOLUTE items = nullptr;
            if (SUCCEEDED(shellLink->GetIDList(&items)) && items != nullptr &&
                SHGetPathFromIDListW(items, text)) {
                read.target = text;
            }
            CoTaskMemFree(items);
            // Emptied before each call so that a getter that fails gives an empty field, not the
            // text of the previous one.
            text[0] = 0;
            shellLink->GetArguments(text, 1024);
            read.arguments = text;
            text[0] = 0;
            shellLink->GetWorkingDirectory(text, 1024);
            read.workingDirectory = text;
            text[0] = 0;
            shellLink->GetDescription(text, 1024);
            read.description = text;
            text[0] = 0;
            shellLink->GetIconLocation(text, 1024, &read.iconIndex);
            read.iconPath = text;
            result = read;
        }
    }
    // S_FALSE, for a thread already initialized, counts as success and needs its matching call
    // too; a failed initialization must not be balanced.
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    return result;
}

using RegistryData = std::variant<std::monostate, std::wstring, DWORD>;

// One value under HKEY_CURRENT_USER as stored, with its type.
inline RegistryData readUserValue(const std::string& key, const wchar_t* name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, quorvane::win::toWide(key).c_str(), 0, KEY_QUERY_VALUE,
                      &handle) != ERROR_SUCCESS) {
        return {};
    }
    BYTE data[4096] = {};
    // Two of the zeroed bytes are held back, so text stored without a terminator still ends in
    // one.
    DWORD size = sizeof data - 2;
    DWORD type = 0;
    RegistryData result;
    if (RegQueryValueExW(handle, name, nullptr, &type, data, &size) == ERROR_SUCCESS) {
        // Other types, like a missing or oversized value, leave the result in its empty state.
        if (type == REG_SZ) {
            result = std::wstring(reinterpret_cast<const wchar_t*>(data));
        } else if (type == REG_DWORD && size == 4) {
            result = *reinterpret_cast<const DWORD*>(data);
        }
    }
    RegCloseKey(handle);
    return result;
}

inline bool userKeyExists(const std::string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, quorvane::win::toWide(key).c_str(), 0, KEY_QUERY_VALUE,
                      &handle) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

// Waits, with a generous limit for a loaded machine, until `done` holds.
template <typename Condition>
bool eventually(Condition done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns at once, even
    // with a limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace quorvane::setup::testing
