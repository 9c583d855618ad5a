/*
 * Writes, deletes and reads registry values for the setup program, converting between UTF-8 and
 * the wide text Windows uses. Writing and reading each open the key for one call and close it on
 * every return path through a guard class. Nothing is cached, so each call sees the registry as it
 * is at that moment.
 */
#include <windows.h>

#include <string>
#include <utility>

#include "setup/win/windows_setup_ports.hpp"
#include "win/wide_text.hpp"

namespace quorvane::setup::win {
namespace {

using quorvane::win::fromWide;
using quorvane::win::toWide;

// Owns one registry key and closes it when it goes out of scope. It starts out null, so a failed
// open leaves nothing to close.
class KeyHandle {
  public:
    KeyHandle() = default;
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    ~KeyHandle() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    // Lets the open and create calls store the key in this object. Use it once per object: a
    // second key would overwrite the first without closing it.
    HKEY* out() { return &key_; }
    [[nodiscard]] HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

HKEY rootKey(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}  // namespace

bool WindowsRegistry::writeValues(RegistryRoot root, std::string_view key,
                                  std::span<const RegistryValue> values) {
    KeyHandle handle;
    if (RegCreateKeyExW(rootKey(root), toWide(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        handle.out(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    for (const RegistryValue& value : values) {
        const std::wstring name = toWide(value.name);
        if (const auto* text = std::get_if<std::string>(&value.data)) {
            const std::wstring wide = toWide(*text);
            // The size is in bytes and includes the terminator: "1.0" is (3 + 1) * 2 = 8 bytes.
            RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(wide.c_str()),
                           static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        } else {
            const DWORD number = std::get<std::uint32_t>(value.data);
            RegSetValueExW(handle.get(), name.c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&number), sizeof number);
        }
    }
    return true;
}

void WindowsRegistry::deleteTree(RegistryRoot root, std::string_view key) {
    // The results are not looked at, so a missing key passes silently.
    RegDeleteTreeW(rootKey(root), toWide(key).c_str());
    RegDeleteKeyW(rootKey(root), toWide(key).c_str());
}

std::optional<std::string> WindowsRegistry::readString(RegistryRoot root, std::string_view key,
                                                       std::string_view name) {
    KeyHandle handle;
    if (RegOpenKeyExW(rootKey(root), toWide(key).c_str(), 0, KEY_QUERY_VALUE, handle.out()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring valueName = toWide(name);
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and gets only the type and the size in bytes.
    if (RegQueryValueExW(handle.get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // The value may change between the two queries, so the type is checked again. If it has
    // outgrown the buffer, the call fails and the result is nothing.
    if (RegQueryValueExW(handle.get(), valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // The stored text need not end with its terminator; cut at the first one.
    text.resize(std::min<std::size_t>(bytes / sizeof(wchar_t), text.size()));
    // In the same example 16 bytes come back, the text is cut to 8 elements and then to the 7
    // before the terminator.
    if (const auto end = text.find(L'\0'); end != std::wstring::npos) {
        text.resize(end);
    }
    return fromWide(text);
}

}  // namespace quorvane::setup::win
