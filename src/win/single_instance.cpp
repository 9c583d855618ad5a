#include "win/single_instance.hpp"

#include <windows.h>

namespace quorvane::win {

bool singleInstance() {
    // Never closed: the handle is what keeps the name alive for a second start to find.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    return !(mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS);
}

}  // namespace quorvane::win
