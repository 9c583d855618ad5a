#include "win/shell_open.hpp"

#include <shellapi.h>

#include <cstdint>
#include <string>

#include "win/com_apartment.hpp"
#include "win/system_function.hpp"
#include "win/wide_text.hpp"
#include "win/windows_desktop.hpp"

namespace quorvane::win {
namespace {

// ShellExecute's own failure codes below 33 are system error codes up to 8; from 26 on they are
// its own, and read as system codes they would name unrelated failures (31, "no program is
// associated", reads as "a device attached to the system is not functioning").
std::uint32_t systemCodeOf(std::intptr_t shellCode) {
    switch (shellCode) {
        case SE_ERR_SHARE:
            return ERROR_SHARING_VIOLATION;
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC:
            return ERROR_NO_ASSOCIATION;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY:
            return ERROR_DDE_FAIL;
        case SE_ERR_DLLNOTFOUND:
            return ERROR_DLL_NOT_FOUND;
        default:
            return static_cast<std::uint32_t>(shellCode);
    }
}

}  // namespace

std::expected<void, Error> openWithShell(std::string_view target) {
    static const auto shellExecute =
        systemFunction<ShellExecuteFunction>(L"shell32.dll", "ShellExecuteW");
    return openWithShell(target, shellExecute);
}

std::expected<void, Error> openWithShell(std::string_view target,
                                         ShellExecuteFunction shellExecute) {
    if (shellExecute == nullptr) {
        return std::unexpected(Error{systemErrorText(ERROR_PROC_NOT_FOUND)});
    }
    const ComApartment apartment;
    const std::wstring wide = toWide(target);
    const HINSTANCE result =
        shellExecute(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Not a real instance handle: a number above 32 for success, else an error code.
    const auto code = reinterpret_cast<std::intptr_t>(result);
    if (code > 32) {
        return {};
    }
    return std::unexpected(Error{systemErrorText(systemCodeOf(code))});
}

}  // namespace quorvane::win
