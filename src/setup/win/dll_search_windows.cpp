#include <windows.h>

#include "setup/win/dll_search.hpp"

namespace quorvane::setup::win {

bool restrictDllSearchToSystem() {
    // Looked up rather than imported: a program importing it would not start at all where the
    // system lacks it. kernel32 is always loaded, so no search happens to find it.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    constexpr DWORD searchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto setDefault =
        kernel32 != nullptr ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                  GetProcAddress(kernel32, "SetDefaultDllDirectories")))
                            : nullptr;
    if (setDefault != nullptr && setDefault(searchSystem32)) {
        return true;
    }
    SetDllDirectoryW(L"");
    return false;
}

}  // namespace quorvane::setup::win
