#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/local_web_host.hpp"

namespace quorvane::sim {

// The simulation's main window: the local web host, with two things a console needs beside the
// browser: it calls page functions as the page would (served on the window thread like the
// page's own calls), and it tells whether the last status pushed to the page had a series
// running.
class PageWindow final : public WebHost {
  public:
    explicit PageWindow(std::shared_ptr<LocalWebHost> host) : host_(std::move(host)) {}

    [[nodiscard]] LocalWebHost& host() { return *host_; }

    void bind(const std::string& name, PageFunction function) override;
    void setHtml(std::string html) override { host_->setHtml(std::move(html)); }
    void queueScript(std::string script) override;
    void dispatch(std::function<void()> work) override { host_->dispatch(std::move(work)); }
    void setMinSize(WindowSize size) override { host_->setMinSize(size); }
    void run() override { host_->run(); }
    void close() override { host_->close(); }
    void destroy() override { host_->destroy(); }

    // Calls a bound function on the window thread and waits for its result; an error when the
    // function is unknown or the window went away first.
    [[nodiscard]] PageResult call(const std::string& name,
                                  nlohmann::json args = nlohmann::json::array());

    // Runs `listener` with the engine's "running" flag of every status pushed to the page.
    void onSeriesRunning(std::function<void(bool)> listener);

    // Hands every script for the page to `echo` as well (the console prints the log lines).
    void echoTo(std::shared_ptr<PageScriptSink> echo);

  private:
    std::shared_ptr<LocalWebHost> host_;
    std::mutex mu_;
    std::map<std::string, PageFunction> functions_;
    std::function<void(bool)> runningListener_;
    std::shared_ptr<PageScriptSink> echo_;
};

}  // namespace quorvane::sim
