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
    static const auto shellExecuteEx =
        systemFunction<ShellExecuteExFunction>(L"shell32.dll", "ShellExecuteExW");
    return openWithShell(target, shellExecuteEx);
}

std::expected<void, Error> openWithShell(std::string_view target,
                                         ShellExecuteExFunction shellExecuteEx) {
    if (shellExecuteEx == nullptr) {
        return std::unexpected(Error{systemErrorText(ERROR_PROC_NOT_FOUND)});
    }
    const ComApartment apartment;
    const std::wstring wide = toWide(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No UI: with no handler for the link, the shell's "how do you want to open this" box would
    // block the calling thread (the attempt task, and with it the stop button) until someone
    // answers it; the failure comes back as an error instead. No async: the calling thread may
    // end right after, and the shell must be done with the link by then.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    SetLastError(ERROR_SUCCESS);
    if (shellExecuteEx(&info)) {
        return {};
    }
    DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) {
        // The last error is not always set; hInstApp then holds the shell's old-style code.
        code = systemCodeOf(reinterpret_cast<std::intptr_t>(info.hInstApp));
    }
    if (code == ERROR_SUCCESS) {
        code = ERROR_GEN_FAILURE;  // a failure that names no reason still must not read as none
    }
    return std::unexpected(Error{systemErrorText(code)});
}

}  // namespace quorvane::win
