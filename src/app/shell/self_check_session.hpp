#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/self_check/self_check_run.hpp"
#include "platform/error.hpp"

namespace quorvane {

// The self-check as the program offers it: what the page said of itself once loaded, and one
// check at a time, started from the page or from the command line.
class SelfCheckSession {
  public:
    // `device` names the output device the settings hold at the time of a check.
    SelfCheckSession(SelfCheckParts parts, std::function<std::string()> device)
        : parts_(std::move(parts)), device_(std::move(device)) {}

    // The page's own report after its first bridge call came back.
    void pageReady(PageFacts facts);
    // Waits at most `timeout` for the page's report.
    [[nodiscard]] std::optional<PageFacts> waitForPage(std::chrono::milliseconds timeout);

    // Claims the one check; false while another runs.
    [[nodiscard]] bool tryBegin();
    void end();

    // Runs every check on the calling thread. `hostError` says why there is no browser control.
    [[nodiscard]] SelfCheckReport run(const std::string& hostError,
                                      const std::function<void(const CheckItem&)>& done = {});

  private:
    const SelfCheckParts parts_;
    const std::function<std::string()> device_;
    std::mutex mu_;
    std::condition_variable pageSaid_;
    std::optional<PageFacts> page_;
    bool running_ = false;
};

// The report as the file of `--self-check FILE`: indented JSON, written durably. The error is for
// the log.
[[nodiscard]] std::expected<void, Error> writeSelfCheckFile(const std::filesystem::path& file,
                                                            const SelfCheckReport& report);

}  // namespace quorvane
