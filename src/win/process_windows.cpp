/*
 * Starts child processes with their standard input and output joined to pipes and their error
 * output sent to the null device. A launch makes the pipes, names the handles the child may
 * inherit, creates the process and returns a child object holding the process handle and the
 * parent's pipe ends. Lines then go in through one pipe and raw bytes come back through the other
 * until the child's side closes. Handles are owned by scope, so a launch that fails halfway closes
 * what it had opened.
 */
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "win/system_error.hpp"
#include "win/wide_text.hpp"

namespace quorvane {
namespace {

// Owns one kernel handle and closes it once. A move leaves the source null, so two objects never
// close the same handle.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const { return handle_; }
    // Gives a system call the place to write a new handle; the one held before is closed first, or
    // it would leak.
    HANDLE* out() {
        reset();
        return &handle_;
    }
    void reset() {
        // Both values mean no handle: null is the empty state here, INVALID_HANDLE_VALUE is what
        // CreateFileW returns on failure.
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

using win::fromWide;
using win::systemError;
using win::toWide;

Error lastError() {
    return win::lastSystemError();
}

// Destroying this closes the handles but does not end the process; that takes kill().
class WindowsChild final : public ChildProcess {
  public:
    WindowsChild(Handle process, Handle input, Handle output)
        : process_(std::move(process)), input_(std::move(input)), output_(std::move(output)) {}

    // The lock covers the whole line, so lines from several threads never mix. WriteFile may take
    // part of the data: of 10 bytes with 4 written, the next pass sends the remaining 6 from
    // offset 4.
    std::expected<void, Error> writeLine(std::string_view line) override {
        std::string data(line);
        data += '\n';
        std::lock_guard lock(writeMutex_);
        std::size_t done = 0;
        while (done < data.size()) {
            DWORD written = 0;
            if (!WriteFile(input_.get(), data.data() + done, static_cast<DWORD>(data.size() - done),
                           &written, nullptr)) {
                return std::unexpected(lastError());
            }
            done += written;
        }
        return {};
    }

    std::expected<std::size_t, Error> read(std::span<char> buffer) override {
        DWORD got = 0;
        if (!ReadFile(output_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            const DWORD code = GetLastError();
            // The write end of the pipe is closed and the pipe is empty: this is the normal end of
            // output, reported as 0 bytes and not as an error.
            if (code == ERROR_BROKEN_PIPE) {
                return 0;
            }
            return std::unexpected(systemError(code));
        }
        return got;
    }

    // Only asks for the end, with exit code 1; wait() tells when the process is really gone.
    void kill() override { TerminateProcess(process_.get(), 1); }

    int wait() override {
        WaitForSingleObject(process_.get(), INFINITE);
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.get(), &code)) {
            return -1;
        }
        // Codes above the int range turn negative: 0xC0000005 comes back as -1073741819.
        return static_cast<int>(code);
    }

  private:
    Handle process_;
    Handle input_;
    Handle output_;
    std::mutex writeMutex_;
};

// Names the exact handles a child may inherit. The list keeps a pointer to the vector's data, so
// the vector must outlive this object and stay unchanged.
class AttributeList {
  public:
    explicit AttributeList(std::vector<HANDLE>& inherited) {
        SIZE_T size = 0;
        // This call is expected to fail; it reports the number of bytes the list needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        // Set apart from list_, because a list whose update fails must still be deleted.
        initialised_ = true;
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                      inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            list_ = list;
        }
    }
    ~AttributeList() {
        if (initialised_) {
            DeleteProcThreadAttributeList(
                reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
        }
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;

    // Null when the system refused the list; inheritance then falls back to the handles'
    // inheritable flag alone.
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<char> storage_;
    bool initialised_ = false;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Our own launches never overlap, so no child inherits the pipe ends made for another.
std::mutex launchMutex;

class WindowsLauncher final : public ProcessLauncher {
  public:
    std::expected<std::shared_ptr<ChildProcess>, Error> start(
        const ProcessLaunch& invocation) override {
        std::lock_guard lock(launchMutex);

        // Only the child's ends are inheritable.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Handle childInput;
        Handle parentInput;
        // CreatePipe makes both ends inheritable, so the parent's is cleared. A child holding a
        // copy of its own input's write end would never see that input end.
        if (!CreatePipe(childInput.out(), parentInput.out(), &inheritable, 0) ||
            !SetHandleInformation(parentInput.get(), HANDLE_FLAG_INHERIT, 0)) {
            return std::unexpected(lastError());
        }
        Handle parentOutput;
        Handle childOutput;
        if (!CreatePipe(parentOutput.out(), childOutput.out(), &inheritable, 0) ||
            !SetHandleInformation(parentOutput.get(), HANDLE_FLAG_INHERIT, 0)) {
            return std::unexpected(lastError());
        }
        Handle nullDevice(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, 0, nullptr));
        if (nullDevice.get() == INVALID_HANDLE_VALUE) {
            return std::unexpected(lastError());
        }

        std::vector<HANDLE> inherited{childInput.get(), childOutput.get(), nullDevice.get()};
        AttributeList attributes(inherited);

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
        startup.StartupInfo.hStdInput = childInput.get();
        startup.StartupInfo.hStdOutput = childOutput.get();
        startup.StartupInfo.hStdError = nullDevice.get();
        DWORD flags = CREATE_NO_WINDOW;
        if (attributes.get() != nullptr) {
            startup.lpAttributeList = attributes.get();
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        } else {
            // Without the extended flag, the size must be that of the plain structure.
            startup.StartupInfo.cb = sizeof(STARTUPINFOW);
        }

        // A path is run as given; a bare name is left to the system's search.
        const bool isPath = invocation.program.find_first_of("\\/:") != std::string::npos;
        // "tools/run.exe" counts as a path; "run.exe" does not, so a null application name makes
        // CreateProcessW search for the command line's first word.
        const std::wstring application = isPath ? toWide(invocation.program) : std::wstring();
        std::wstring commandLine = toWide(windowsCommandLine(invocation.program, invocation.args));

        PROCESS_INFORMATION info{};
        if (!CreateProcessW(isPath ? application.c_str() : nullptr, commandLine.data(), nullptr,
                            nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo, &info)) {
            return std::unexpected(lastError());
        }
        CloseHandle(info.hThread);
        // On return the launcher's copies of the child's ends close. Were the output's write end
        // kept open here, read() would never reach its end.
        return std::make_shared<WindowsChild>(Handle(info.hProcess), std::move(parentInput),
                                              std::move(parentOutput));
    }
};

}  // namespace

std::unique_ptr<ProcessLauncher> systemProcessLauncher() {
    return std::make_unique<WindowsLauncher>();
}

}  // namespace quorvane
