/*
 * Keeps the page's report and the running flag under one mutex. pageReady wakes waitForPage, and
 * run uses whatever report has arrived, possibly none. run does not look at the flag, so a caller
 * that needs exclusion brackets it with tryBegin and end.
 */
#include "app/shell/self_check_session.hpp"

#include "platform/durable_file.hpp"
#include "platform/paths.hpp"

namespace quorvane {

void SelfCheckSession::pageReady(PageFacts facts) {
    {
        std::lock_guard lock(mu_);
        page_ = std::move(facts);
    }
    pageSaid_.notify_all();
}

std::optional<PageFacts> SelfCheckSession::waitForPage(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The predicate also catches a report that came before the wait; after a timeout the result is
    // empty.
    pageSaid_.wait_for(lock, timeout, [this] { return page_.has_value(); });
    return page_;
}

bool SelfCheckSession::tryBegin() {
    std::lock_guard lock(mu_);
    if (running_) {
        return false;
    }
    running_ = true;
    return true;
}

void SelfCheckSession::end() {
    std::lock_guard lock(mu_);
    running_ = false;
}

SelfCheckReport SelfCheckSession::run(const std::string& hostError,
                                      const std::function<void(const CheckItem&)>& done) {
    BrowserFacts browser;
    browser.hostError = hostError;
    {
        std::lock_guard lock(mu_);
        // Copied so that the lock is free during the checks.
        browser.page = page_;
    }
    SelfCheckParts parts = parts_;
    if (device_) {
        // Asked anew for each run, so a changed setting counts.
        parts.deviceId = device_();
    }
    return runSelfCheck(parts, browser, done);
}

std::expected<void, Error> writeSelfCheckFile(const std::filesystem::path& file,
                                              const SelfCheckReport& report) {
    if (const std::error_code error = writeFileDurably(file, toJson(report).dump(2) + "\n")) {
        return std::unexpected(Error{"動作チェックの結果を書き込めません（" + pathToUtf8(file) +
                                     "）: " + error.message()});
    }
    return {};
}

}  // namespace quorvane
