/*
 * Creates, writes, reads and removes files and folders for the setup program directly through
 * Win32. Creating, writing and reading return the system's error code as an Error. Removal ignores
 * the result of each single step, and removeTree instead looks at the end whether the folder is
 * really gone. File handles are owned by a small guard class, so early returns do not leak them.
 */
#include <windows.h>

#include <utility>

#include "setup/win/windows_setup_ports.hpp"

namespace quorvane::setup::win {
namespace {

// Owns one file handle and closes it once. It cannot be copied, since two owners would close the
// same handle twice.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        // After close() the handle is already INVALID_HANDLE_VALUE, so nothing is closed again
        // here.
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return handle_; }
    // Closes now, so that an error of the close (a write the system could not finish) is seen.
    bool close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != FALSE; }

  private:
    HANDLE handle_;
};

// Only a name the system cannot find is gone: one it refuses to look at (access denied, a folder
// whose deletion waits for a handle to close) is still there.
bool missing(const std::filesystem::path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    // Read at once, before another system call can replace the code.
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool isFolder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Removes what is inside a folder, then the folder. Links to other folders (junctions, symbolic
// links) are removed as links; what they point to is never entered.
void removeFolder(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW entry;
    // If the listing cannot be opened, the folder removal below is still tried; it succeeds only
    // on an empty folder.
    const HANDLE find = FindFirstFileW((folder / L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view name = entry.cFileName;
            if (name == L"." || name == L"..") {
                // In a do-while loop this jumps to the FindNextFileW condition, so the listing
                // still advances. Entering ".." would delete the parent's contents.
                continue;
            }
            const std::filesystem::path child = folder / entry.cFileName;
            // DeleteFileW refuses read-only files, so that attribute is cleared first and the
            // others are kept.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
                SetFileAttributesW(child.c_str(),
                                   entry.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
            }
            const bool folderEntry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (folderEntry && !link) {
                removeFolder(child);
            } else if (folderEntry) {
                // RemoveDirectoryW on a junction or folder link removes the link alone; the target
                // keeps its contents.
                RemoveDirectoryW(child.c_str());
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &entry));
        // The search handle keeps the folder open, so it must be closed before the folder itself
        // can go.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::expected<void, Error> WindowsSetupFiles::createDirectories(
    const std::filesystem::path& folder) {
    // This ends the recursion: an empty path or an existing folder needs no work.
    if (folder.empty() || isFolder(folder)) {
        return {};
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = createDirectories(folder.parent_path()); !parent) {
            return parent;
        }
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD code = GetLastError();
        // Another process may have created the folder since the check, which is fine. A file of
        // the same name gives the same code but remains an error.
        if (code != ERROR_ALREADY_EXISTS || !isFolder(folder)) {
            return std::unexpected(systemError(code));
        }
    }
    return {};
}

std::expected<void, Error> WindowsSetupFiles::writeFile(const std::filesystem::path& file,
                                                        std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file, and share mode 0 keeps others from opening it during
    // the write.
    FileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return std::unexpected(systemError(GetLastError()));
    }
    while (!bytes.empty()) {
        // Writes go in pieces of at most 1 MiB, so the length always fits a DWORD. A text of 2.5
        // MiB takes three full writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        // A write that moves no bytes counts as failure; otherwise the loop would never end.
        if (!WriteFile(handle.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
            return std::unexpected(systemError(GetLastError()));
        }
        bytes.remove_prefix(written);
    }
    if (!handle.close()) {
        return std::unexpected(systemError(GetLastError()));
    }
    return {};
}

std::expected<std::string, Error> WindowsSetupFiles::readFile(const std::filesystem::path& file) {
    // Others may read or delete the file meanwhile, but not write to it: the open fails while
    // someone holds it open for writing.
    FileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return std::unexpected(systemError(GetLastError()));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle.get(), &size)) {
        return std::unexpected(systemError(GetLastError()));
    }
    // The size taken here is the upper limit; the loop does not read past it.
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(handle.get(), bytes.data() + done, chunk, &read, nullptr)) {
            return std::unexpected(systemError(GetLastError()));
        }
        if (read == 0) {
            bytes.resize(done);  // the file shrank while we read it
            break;
        }
        done += read;
    }
    return bytes;
}

void WindowsSetupFiles::removeFile(const std::filesystem::path& file) {
    DeleteFileW(file.c_str());
}

bool WindowsSetupFiles::removeTree(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // Either the folder was never there, which is success, or its attributes cannot be read, which
    // is not.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return missing(folder);
    }
    // If the folder itself is a link, only the link goes, as with links further down.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryW(folder.c_str());
    } else {
        removeFolder(folder);
    }
    return missing(folder);
}

}  // namespace quorvane::setup::win
