/*
 * Finds the browser DLL of an installed runtime and names the folder for the browser's data. The
 * search asks a registry function for the version folder of each channel and hive, checks the
 * version in the folder's name, builds the DLL's path and asks a second function whether it
 * exists. Both functions are passed in, so the search itself touches neither registry nor disk.
 */
#include "win/webview2_runtime.hpp"

#include <windows.h>

#include <limits>
#include <memory>
#include <type_traits>

namespace quorvane::win {
namespace {

#if defined(__aarch64__)
// The DLL is loaded into this process, so the folder must match the architecture the program was
// built for, not that of the machine.
constexpr std::wstring_view kArch = L"arm64";
#elif defined(__x86_64__)
constexpr std::wstring_view kArch = L"x64";
#else
constexpr std::wstring_view kArch = L"x86";
#endif

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

}  // namespace

std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text) {
    RuntimeVersion version;
    std::size_t part = 0;
    std::size_t digits = 0;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        if (c == L'.') {
            // Refuses an empty part, as in "1..2", and a fourth dot, as in "1.2.3.4.5", which
            // would otherwise write past the last part.
            if (digits == 0 || part == 3) {
                return std::nullopt;
            }
            version.parts[part++] = static_cast<std::uint32_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // 4294967295 passes and 4294967296 is refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        ++digits;
    }
    // The last part has no dot after it: "86.0.616" ends with part at 2, and "86.0.616." with no
    // digits.
    if (part != 3 || digits == 0) {
        return std::nullopt;
    }
    version.parts[3] = static_cast<std::uint32_t>(value);
    return version;
}

std::optional<std::filesystem::path> runtimeDllIn(std::wstring_view versionFolder) {
    // Without this, a path ending in a separator would give an empty last name.
    while (!versionFolder.empty() && isSeparator(versionFolder.back())) {
        versionFolder.remove_suffix(1);
    }
    std::size_t start = versionFolder.size();
    while (start > 0 && !isSeparator(versionFolder[start - 1])) {
        --start;
    }
    if (start == 0) {
        return std::nullopt;  // a bare name is no folder of an installed runtime
    }
    const auto version = parseRuntimeVersion(versionFolder.substr(start));
    if (!version || *version < kMinimumRuntime) {
        return std::nullopt;
    }
    return std::filesystem::path(versionFolder) / L"EBWebView" / kArch /
           L"EmbeddedBrowserWebView.dll";
}

std::optional<std::filesystem::path> findRuntimeDll(const RuntimeRegistry& registry,
                                                    const FileExists& exists) {
    for (const auto channel : kRuntimeChannels) {
        for (const auto hive : {RegistryHive::machine, RegistryHive::user}) {
            const auto folder = registry(hive, channel);
            if (!folder) {
                continue;
            }
            // A folder that is too old or lacks the DLL does not end the search; the next hive or
            // channel is tried.
            if (auto dll = runtimeDllIn(*folder); dll && exists(*dll)) {
                return dll;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::wstring> systemRuntimeRegistry(RegistryHive hive, std::wstring_view channel) {
    const std::wstring path =
        L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::wstring(channel);
    const HKEY root = hive == RegistryHive::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &raw) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> key(raw,
                                                                                   &RegCloseKey);
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query asks only for type and size.
    if (RegQueryValueExW(key.get(), L"EBWebView", nullptr, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ || bytes < sizeof(wchar_t)) {
        return std::nullopt;
    }
    // The extra character stays zero, so the text is terminated even if the stored one is not: 10
    // bytes give 6 characters. If the value grew since the first query, the second fails and the
    // entry counts as absent.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.get(), L"EBWebView", nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // The stored text need not end with a terminator, nor stop at the first one.
    value.resize(wcsnlen(value.c_str(), bytes / sizeof(wchar_t)));
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

std::string browserDataFolder(std::string_view localAppData) {
    std::string folder(localAppData);
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
        folder += '\\';
    }
    return folder + "Quorvane\\WebView2";
}

}  // namespace quorvane::win
