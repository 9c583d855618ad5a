#pragma once

#include <windows.h>

namespace quorvane::win {

// A system library from the system folder only (never one planted beside the program), loaded
// at its first use and kept for the life of the process, since the functions taken from it are
// kept too. Null when it cannot be loaded.
HMODULE systemLibrary(const wchar_t* name);

// A function of a system library, looked up by name; null when the system lacks it, as older
// systems lack some. Callers keep the result in a function-local static, so each function is
// looked up once, at its first use.
template <typename Fn>
Fn systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = systemLibrary(library);
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace quorvane::win
