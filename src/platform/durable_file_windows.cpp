/*
 * Saves data on Windows in two steps: write a file and flush it, then move it over the target.
 * Both functions report the system's error code, or an empty one on success.
 */
#include <windows.h>

#include <limits>

#include "platform/durable_file.hpp"

namespace quorvane {
namespace {

std::error_code lastError() {
    // Must run before any other system call can overwrite the code; on early returns it is
    // evaluated before FileHandle's destructor calls CloseHandle.
    return {static_cast<int>(GetLastError()), std::system_category()};
}

struct FileHandle {
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

}  // namespace

std::error_code writeFileDurably(const std::filesystem::path& file, std::string_view bytes) {
    FileHandle out{CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (out.handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so 5 GiB is offered as 4294967295 bytes and then, if all
        // were taken, 1073741825.
        const auto chunk = static_cast<DWORD>(
            std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
        DWORD written = 0;
        if (!WriteFile(out.handle, bytes.data(), chunk, &written, nullptr)) {
            return lastError();
        }
        // Advances by what was actually written, so a short write continues with the rest.
        bytes.remove_prefix(written);
    }
    if (!FlushFileBuffers(out.handle)) {
        return lastError();
    }
    return {};
}

std::error_code replaceFileDurably(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return lastError();
    }
    return {};
}

}  // namespace quorvane
