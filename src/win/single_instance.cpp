#include "win/single_instance.hpp"

#include <windows.h>

#include <atomic>

namespace quorvane::win {
namespace {

// The handle is what keeps the name alive for a second start to find.
std::atomic<HANDLE> instanceMutex = nullptr;

}  // namespace

bool singleInstance() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    const bool existed = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    if (existed) {
        CloseHandle(mutex);
        return false;
    }
    if (HANDLE earlier = instanceMutex.exchange(mutex); earlier != nullptr) {
        CloseHandle(earlier);
    }
    return true;
}

void releaseSingleInstance() {
    if (HANDLE mutex = instanceMutex.exchange(nullptr); mutex != nullptr) {
        CloseHandle(mutex);
    }
}

}  // namespace quorvane::win
