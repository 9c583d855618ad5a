#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/helper/uia_protocol.hpp"
#include "app/util/deadline_watch.hpp"
#include "platform/error.hpp"
#include "platform/process.hpp"

namespace quorvane {

class LineQueue;

// The program's one client of the automation helper: a long-running PowerShell child that
// answers one JSON line per request. Requests from any thread are served strictly one at a time;
// a helper that fails an exchange is killed (or, when it has already ended, forgotten) and the
// next request starts a new one.
class UIA {
  public:
    struct Environment {
        // The data folder (UTF-8); the script file is written there at every start.
        std::function<std::string()> dataDir;
        // An environment variable's value, empty when unset.
        std::function<std::string(std::string_view)> getEnv;
    };

    struct StatusInfo {
        bool running = false;
        std::string lang;
        std::string lastErr;
        std::string ps;  // the PowerShell version of the last ready line
    };

    static constexpr std::chrono::milliseconds defaultReadyTimeout{35'000};

    UIA(ProcessLauncher& launcher, Environment environment,
        std::chrono::milliseconds readyTimeout = defaultReadyTimeout);
    ~UIA();
    UIA(const UIA&) = delete;
    UIA& operator=(const UIA&) = delete;

    // The one exchange with the helper; `timeout` bounds the wait for the response. A response
    // with OK false is not an error here.
    [[nodiscard]] std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                                     std::chrono::milliseconds timeout);

    [[nodiscard]] StatusInfo Status();

    // The helper's start-up timings from its last ready line.
    [[nodiscard]] std::string StartInfo();

    // Records Phone Link's process name (without ".exe") and title part and returns at once,
    // even while a request holds the helper: the next request that finds them changed restarts
    // the helper with the new arguments.
    void Configure(std::string_view proc, std::string_view title);

    // Ends the helper at program exit without waiting for a request in progress (which then
    // fails at once); from here on no helper is started again.
    void Close();

    // Where a request that took the helper longer than kSlowRequest is reported (none: nowhere).
    // Called without the client's lock held.
    void SetLog(std::function<void(const std::string&)> log);
    static constexpr std::chrono::milliseconds kSlowRequest{1000};

    // Kills a registered helper and waits until it has ended.
    void kill();

    [[nodiscard]] std::expected<uiaEl, Error> Point(int x, int y);

    template <uiaTarget P>
    [[nodiscard]] std::expected<bool, Error> Exists(const P& point) {
        return exists(specReq("exists", point));
    }
    template <uiaTarget P>
    [[nodiscard]] std::expected<uiaResp, Error> Invoke(const P& point) {
        return Call(specReq("invoke", point), std::chrono::seconds(6));
    }
    template <uiaTarget P>
    [[nodiscard]] std::expected<uiaResp, Error> SetText(std::string_view text, const P& point) {
        auto request = specReq("settext", point);
        request["text"] = std::string(text);
        return Call(request, std::chrono::seconds(6));
    }

    // A response with OK false becomes an error holding its error text.
    [[nodiscard]] std::expected<uiaResp, Error> List();

  private:
    struct Helper;

    [[nodiscard]] std::expected<uiaResp, Error> callLocked(const uiaRequest& request,
                                                           std::chrono::milliseconds timeout);
    [[nodiscard]] std::expected<void, Error> startLocked();
    void killLocked();
    void forgetLocked(bool killed);
    void reapRetiredLocked();
    // Takes a window filter recorded since the helper started; true when it differs.
    [[nodiscard]] bool takeFilterLocked();
    [[nodiscard]] std::expected<bool, Error> exists(const uiaRequest& request);

    ProcessLauncher& launcher_;
    const Environment environment_;
    const std::chrono::milliseconds readyTimeout_;

    std::mutex mu;
    // The running helper: its process (`cmd`), input and queue of response lines (`lines`) are
    // set and cleared together.
    std::unique_ptr<Helper> helper_;
    std::string proc;
    std::string title;
    std::string lastErr;
    std::string lang;
    std::string ps;
    std::string startInfo;
    // What Configure and Close leave for the requests, apart from `mu` so that neither waits for
    // a request: the filter asked for, the running helper's process, and whether the client is
    // closed.
    std::mutex shared_;
    std::string wantedProc_;
    std::string wantedTitle_;
    std::shared_ptr<ChildProcess> live_;
    bool closed_ = false;
    std::function<void(const std::string&)> log_;
    // Helpers let go of without waiting; their readers end once the output closes.
    std::vector<std::unique_ptr<Helper>> retired_;
    // Bounds the write of a request: a helper that stops reading its input would otherwise hold
    // the client, and everyone waiting for it, for good once the pipe is full.
    DeadlineWatch writeWatch_;
};

}  // namespace quorvane
