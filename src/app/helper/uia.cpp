#include "app/helper/uia.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/helper/line_queue.hpp"
#include "app/helper/line_reader.hpp"
#include "app/helper/uia_script.hpp"

namespace quorvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct UIA::Helper {
    std::shared_ptr<ChildProcess> cmd;
    std::shared_ptr<LineQueue> lines;
    std::jthread reader;
    bool killed = false;
};

namespace {

constexpr std::size_t queueCapacity = 4;
constexpr std::string_view scriptFileName = "uia_helper.ps1";
constexpr std::string_view defaultProcess = "PhoneExperienceHost";

fs::path pathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// One per helper process. Touches nothing but its own queue, so a reader left behind by a killed
// helper can never feed the next one.
void readLines(std::shared_ptr<ChildProcess> process, std::shared_ptr<LineQueue> lines) {
    LineReader reader([&process](std::span<char> buffer) { return process->read(buffer); });
    for (;;) {
        auto line = reader.next();
        if (!line) {
            break;
        }
        const auto text = trimSpace(*line);
        if (text.empty() || text.front() != '{') {
            continue;
        }
        if (!lines->push(std::string(text))) {
            break;
        }
    }
    lines->close();
}

std::expected<void, Error> writeScript(const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        const int code = errno;
        return std::unexpected(
            Error{"補助スクリプト " + utf8FromPath(path) +
                  " を書き込めません: " + std::generic_category().message(code)});
    }
    const std::string_view script = uiaHelperScript();
    out.write("\xEF\xBB\xBF", 3);
    out.write(script.data(), static_cast<std::streamsize>(script.size()));
    out.close();
    if (!out) {
        return std::unexpected(
            Error{"補助スクリプト " + utf8FromPath(path) + " を書き込めません。"});
    }
    return {};
}

}  // namespace

UIA::UIA(ProcessLauncher& launcher, Environment environment, std::chrono::milliseconds readyTimeout)
    : launcher_(launcher), environment_(std::move(environment)), readyTimeout_(readyTimeout) {}

UIA::~UIA() {
    std::lock_guard lock(mu);
    killLocked();
    for (auto& helper : retired_) {
        if (!helper->lines->closed()) {
            helper->cmd->kill();
            helper->killed = true;
        }
        helper->reader = {};
        if (helper->killed) {
            helper->cmd->wait();
        }
    }
}

std::expected<void, Error> UIA::startLocked() {
    reapRetiredLocked();
    {
        std::lock_guard shared(shared_);
        if (closed_) {
            return std::unexpected(Error{"終了処理中のため UI オートメーション補助は起動しません"});
        }
    }

    const fs::path script = pathFromUtf8(environment_.dataDir()) / pathFromUtf8(scriptFileName);
    if (auto written = writeScript(script); !written) {
        return std::unexpected(written.error());
    }

    ProcessLaunch invocation{.program = "powershell.exe", .args = {}};
    if (const std::string root = environment_.getEnv("SystemRoot"); !root.empty()) {
        const fs::path full =
            pathFromUtf8(root) / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
        std::error_code error;
        if (fs::exists(full, error) && !error) {
            invocation.program = utf8FromPath(full);
        }
    }
    // powershell.exe reads any argument after the script that starts with a dash as a parameter
    // name, so a title part such as "- Phone Link" would stop the script before it starts. A
    // value given after "-Name:" is taken as it is.
    invocation.args = {"-NoLogo",
                       "-NoProfile",
                       "-NonInteractive",
                       "-ExecutionPolicy",
                       "Bypass",
                       "-File",
                       utf8FromPath(script),
                       "-ProcName:",
                       proc.empty() ? std::string(defaultProcess) : proc,
                       "-TitlePart:",
                       title};

    auto started = launcher_.start(invocation);
    if (!started) {
        return std::unexpected(Error{"PowerShell を起動できません: " + started.error().message});
    }

    helper_ = std::make_unique<Helper>();
    helper_->cmd = std::move(*started);
    {
        std::lock_guard shared(shared_);
        live_ = helper_->cmd;
        if (closed_) {  // closed while the process was being started
            helper_->cmd->kill();
        }
    }
    helper_->lines = std::make_shared<LineQueue>(queueCapacity);
    helper_->reader = std::jthread(readLines, helper_->cmd, helper_->lines);

    auto first = helper_->lines->pop(readyTimeout_);
    switch (first.status) {
        case LineQueue::Status::line: {
            const uiaResp ready = decodeUiaResp(first.line);
            if (!ready.Ready) {
                // The process stays registered; the next request uses it as it is.
                return std::unexpected(Error{"補助プロセスの初期化に失敗: " + ready.Error});
            }
            lang = ready.Lang;
            ps = ready.PS;
            startInfo = ready.Timing;
            return {};
        }
        case LineQueue::Status::closed:
            forgetLocked(false);
            return std::unexpected(Error{"UI オートメーション補助プロセスが終了しました"});
        case LineQueue::Status::timedOut:
            helper_->cmd->kill();
            forgetLocked(true);
            return std::unexpected(Error{"補助プロセスの起動がタイムアウトしました"});
    }
    return {};
}

void UIA::forgetLocked(bool killed) {
    if (!helper_) {
        return;
    }
    helper_->killed = killed;
    helper_->lines->abandon();
    {
        std::lock_guard shared(shared_);
        live_.reset();
    }
    retired_.push_back(std::move(helper_));
}

void UIA::killLocked() {
    if (!helper_) {
        return;
    }
    helper_->cmd->kill();
    helper_->cmd->wait();
    forgetLocked(true);
}

void UIA::reapRetiredLocked() {
    std::erase_if(retired_, [](std::unique_ptr<Helper>& helper) {
        if (!helper->lines->closed()) {
            return false;
        }
        helper->reader = {};
        if (helper->killed) {
            helper->cmd->wait();
        }
        return true;
    });
}

std::expected<uiaResp, Error> UIA::Call(const uiaRequest& request,
                                        std::chrono::milliseconds timeout) {
    std::function<void(const std::string&)> log;
    std::expected<uiaResp, Error> resp;
    {
        std::lock_guard lock(mu);
        resp = callLocked(request, timeout);
        log = log_;
    }
    // A slow answer is what comes before the time-outs that restart the helper: worth a line.
    if (resp && resp->Ms > kSlowRequest.count() && log) {
        const std::string cmd = request.contains("cmd") && request["cmd"].is_string()
                                    ? request["cmd"].get<std::string>()
                                    : std::string("?");
        log("UI オートメーションの応答に時間がかかりました（" + cmd + ": " +
            std::to_string(resp->Ms) + " ms）");
    }
    return resp;
}

void UIA::SetLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(mu);
    log_ = std::move(log);
}

std::expected<uiaResp, Error> UIA::callLocked(const uiaRequest& request,
                                              std::chrono::milliseconds timeout) {
    if (takeFilterLocked()) {
        killLocked();
    }
    if (!helper_) {
        if (auto started = startLocked(); !started) {
            lastErr = started.error().message;
            return std::unexpected(started.error());
        }
    }

    // A response left over from an earlier exchange must not answer this one.
    while (helper_->lines->tryPop()) {
    }

    // A write that outlives the request's time-out is ended by killing the helper, which breaks
    // the pipe under it; that counts as the helper not answering.
    writeWatch_.arm(DeadlineWatch::Clock::now() + timeout,
                    [child = helper_->cmd] { child->kill(); });
    auto written = helper_->cmd->writeLine(asciiJSON(request));
    if (writeWatch_.disarm()) {
        killLocked();
        lastErr = "応答なし（タイムアウト）";
        return std::unexpected(Error{"UI オートメーションが応答しません"});
    }
    if (!written) {
        killLocked();
        return std::unexpected(Error{"補助プロセスに要求を送れません: " + written.error().message});
    }

    auto taken = helper_->lines->pop(timeout);
    switch (taken.status) {
        case LineQueue::Status::line:
            lastErr.clear();
            return decodeUiaResp(taken.line);
        case LineQueue::Status::timedOut:
            helper_->cmd->kill();
            forgetLocked(true);
            lastErr = "応答なし（タイムアウト）";
            return std::unexpected(Error{"UI オートメーションが応答しません"});
        case LineQueue::Status::closed:
            // Killed in place, still under the lock: a helper another request starts meanwhile
            // must not be the one killed.
            killLocked();
            return std::unexpected(Error{"補助プロセスが終了しました"});
    }
    return std::unexpected(Error{"補助プロセスが終了しました"});
}

UIA::StatusInfo UIA::Status() {
    std::lock_guard lock(mu);
    bool closed = false;
    {
        std::lock_guard shared(shared_);
        closed = closed_;
    }
    return StatusInfo{
        .running = helper_ != nullptr && !closed, .lang = lang, .lastErr = lastErr, .ps = ps};
}

std::string UIA::StartInfo() {
    std::lock_guard lock(mu);
    return startInfo;
}

void UIA::Configure(std::string_view newProc, std::string_view newTitle) {
    std::string trimmed = trimExe(newProc);
    std::lock_guard shared(shared_);
    wantedProc_ = std::move(trimmed);
    wantedTitle_ = std::string(newTitle);
}

bool UIA::takeFilterLocked() {
    std::lock_guard shared(shared_);
    if (wantedProc_ == proc && wantedTitle_ == title) {
        return false;
    }
    proc = wantedProc_;
    title = wantedTitle_;
    return true;
}

void UIA::Close() {
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard shared(shared_);
        closed_ = true;
        child = live_;
    }
    // A request waiting on this helper sees its output close and returns; the helper is then
    // forgotten under `mu` as after any failed exchange.
    if (child) {
        child->kill();
    }
}

void UIA::kill() {
    std::lock_guard lock(mu);
    killLocked();
}

std::expected<uiaEl, Error> UIA::Point(int x, int y) {
    auto resp = Call(uiaRequest{{"cmd", "point"}, {"x", x}, {"y", y}}, 8s);
    if (!resp) {
        return std::unexpected(resp.error());
    }
    // An element with neither a name nor an automation id comes with ok:false, as it could not
    // be found again; it was found all the same, and the recording says why it keeps coordinates.
    if (resp->El && (resp->OK || (resp->El->Name.empty() && resp->El->AID.empty()))) {
        return *resp->El;
    }
    return std::unexpected(Error{"要素なし: " + resp->Error});
}

std::expected<bool, Error> UIA::exists(const uiaRequest& request) {
    auto resp = Call(request, 4s);
    if (!resp) {
        return std::unexpected(resp.error());
    }
    if (resp->OK) {
        return resp->Found;
    }
    return std::unexpected(Error{resp->Error});
}

std::expected<uiaResp, Error> UIA::List() {
    auto resp = Call(uiaRequest{{"cmd", "list"}}, 20s);
    if (!resp) {
        return std::unexpected(resp.error());
    }
    if (!resp->OK) {
        return std::unexpected(Error{resp->Error});
    }
    return resp;
}

}  // namespace quorvane
