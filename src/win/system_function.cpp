/*
 * Loads the libraries in which systemFunction looks up its functions.
 */
#include "win/system_function.hpp"

namespace quorvane::win {

HMODULE systemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace quorvane::win
