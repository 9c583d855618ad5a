// windows.h first: the shell headers rely on its macros.
#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/paths.hpp"

namespace quorvane {
namespace {

std::wstring toWide(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            size);
    }
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                            size, nullptr, nullptr);
    }
    return utf8;
}

struct CoTaskMemDeleter {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

class WindowsPaths final : public Paths {
  public:
    std::string environment(std::string_view name) const override {
        const wchar_t* value = _wgetenv(toWide(name).c_str());
        return value != nullptr ? toUtf8(value) : std::string();
    }

    std::filesystem::path userConfigDir() const override {
        wchar_t* raw = nullptr;
        const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
        const std::unique_ptr<wchar_t, CoTaskMemDeleter> folder(raw);
        if (FAILED(hr) || folder == nullptr) {
            return {};
        }
        return std::filesystem::path(folder.get());
    }
};

}  // namespace

const Paths& systemPaths() {
    static const WindowsPaths paths;
    return paths;
}

}  // namespace quorvane
