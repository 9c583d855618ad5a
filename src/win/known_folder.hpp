#pragma once

// windows.h first: the shell headers rely on its macros.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>

namespace quorvane::win {

// The user's folder of that kind (Roaming, Programs, Desktop, ...); empty when the system has none.
inline std::filesystem::path knownFolderPath(const KNOWNFOLDERID& id) {
    struct CoTaskMemDeleter {
        void operator()(wchar_t* text) const { CoTaskMemFree(text); }
    };
    wchar_t* raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    const std::unique_ptr<wchar_t, CoTaskMemDeleter> path(raw);
    if (FAILED(hr) || path == nullptr) {
        return {};
    }
    return std::filesystem::path(path.get());
}

}  // namespace quorvane::win
