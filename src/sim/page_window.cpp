/*
 * Wraps the local web host so that code beside the browser can take part in its traffic. Bound
 * functions are remembered on their way to the host, which lets call() run them by name, and
 * scripts for the page are shown to an echo and searched for the running flag before they go on.
 * The mutex covers the table and the two observers, not the calls made to them.
 */
#include "sim/page_window.hpp"

#include <future>

namespace quorvane::sim {
namespace {

constexpr std::string_view kStatusCall = "window.onStatus && onStatus(";

}  // namespace

void PageWindow::bind(const std::string& name, PageFunction function) {
    {
        std::lock_guard lock(mu_);
        functions_[name] = function;
    }
    host_->bind(name, std::move(function));
}

void PageWindow::queueScript(std::string script) {
    std::function<void(bool)> listener;
    std::shared_ptr<PageScriptSink> echo;
    {
        // The observers are copied out and called without the lock, so they may use this object
        // again.
        std::lock_guard lock(mu_);
        listener = runningListener_;
        echo = echo_;
    }
    if (echo) {
        echo->queueScript(script);
    }
    // The JSON is what stands between the prefix and the last ")". Parsing without exceptions
    // turns broken text into a value that is not an object, which is then passed over.
    if (listener && script.starts_with(kStatusCall) && script.ends_with(")")) {
        const auto status =
            nlohmann::json::parse(std::string_view(script).substr(
                                      kStatusCall.size(), script.size() - kStatusCall.size() - 1),
                                  nullptr, false);
        if (status.is_object() && status.contains("engine") && status["engine"].is_object()) {
            listener(status["engine"].value("running", false));
        }
    }
    host_->queueScript(std::move(script));
}

// Blocks until the window thread has run the function, so it must not be called on that thread,
// which would wait for itself.
PageResult PageWindow::call(const std::string& name, nlohmann::json args) {
    PageFunction function;
    {
        std::lock_guard lock(mu_);
        const auto found = functions_.find(name);
        if (found == functions_.end()) {
            return std::unexpected(Error{"no page function " + name});
        }
        function = found->second;
    }
    auto answer = std::make_shared<std::promise<PageResult>>();
    auto result = answer->get_future();
    host_->dispatch([answer, function = std::move(function), args = std::move(args)] {
        answer->set_value(function(args));
    });
    try {
        return result.get();
    } catch (const std::future_error&) {
        return std::unexpected(Error{"the window has closed"});
    }
}

void PageWindow::onSeriesRunning(std::function<void(bool)> listener) {
    std::lock_guard lock(mu_);
    runningListener_ = std::move(listener);
}

void PageWindow::echoTo(std::shared_ptr<PageScriptSink> echo) {
    std::lock_guard lock(mu_);
    echo_ = std::move(echo);
}

}  // namespace quorvane::sim
