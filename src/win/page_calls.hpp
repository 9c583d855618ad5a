#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge_script.hpp"
#include "platform/serial_worker.hpp"
#include "platform/web_host.hpp"

namespace quorvane::win {

// The page-callable functions of a window whose page talks through web messages.
class PageCalls {
  public:
    // Binding a name again replaces its function and keeps its place.
    void bind(const std::string& name, PageFunction function);

    // The bound names, in the order they were first bound.
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

    // Runs the call and gives the script that settles its promise in the page. An unknown name or
    // a function that throws rejects the promise; nothing escapes into the browser's callback.
    [[nodiscard]] std::string serve(const PageCall& call) const;

  private:
    std::vector<std::string> names_;
    std::map<std::string, PageFunction, std::less<>> functions_;
};

// Serves the page's calls on a worker thread of their own, one at a time and in the order they
// came, so that the window thread never waits for one (a call may wait seconds for the helper);
// each settle script is handed to `answer` on the worker, which takes it to the window thread.
class PageCallServer {
  public:
    using Answer = std::function<void(std::uint64_t id, std::string settle)>;

    // `calls` is bound before the first call comes and outlives the server.
    PageCallServer(const PageCalls& calls, Answer answer)
        : calls_(calls), answer_(std::move(answer)) {}

    // Queues the call and returns at once.
    void receive(PageCall call) {
        worker_.post([this, call = std::move(call)] { answer_(call.id, calls_.serve(call)); });
    }

    // Drops the calls not yet begun and waits for the one under way.
    void stop() { worker_.stop(); }

  private:
    const PageCalls& calls_;
    const Answer answer_;
    SerialWorker worker_;
};

// Runs `work` on the window thread through `dispatch` and waits for its result; `otherwise` when
// the window drops the work (it was taken down meanwhile). For a page call's modal dialog, which
// must be owned by the window thread. Never to be called on the window thread itself.
template <typename T>
[[nodiscard]] T callOnWindowThread(const std::function<void(std::function<void()>)>& dispatch,
                                   std::function<T()> work, T otherwise) {
    auto result = std::make_shared<std::promise<T>>();
    auto future = result->get_future();
    dispatch([result, work = std::move(work)] { result->set_value(work()); });
    result.reset();  // the queued work now holds the only promise: dropping it breaks the wait
    try {
        return future.get();
    } catch (const std::future_error&) {
        return otherwise;
    }
}

// The call a web message from the page's bridge carries (the message is the JSON text of a
// PageCall, as a string); nullopt for any other message.
[[nodiscard]] std::optional<PageCall> pageCallOf(std::u16string_view message);

// The bridge script for one load of this window's page: every bound name becomes a global
// function that posts its call through the browser's web-message channel, numbered from
// idBase + 1 on.
[[nodiscard]] std::string webMessageBridge(const std::vector<std::string>& names,
                                           std::uint64_t idBase);

}  // namespace quorvane::win
