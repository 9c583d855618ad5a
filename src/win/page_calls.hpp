#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge_script.hpp"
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

// The call a web message from the page's bridge carries (the message is the JSON text of a
// PageCall, as a string); nullopt for any other message.
[[nodiscard]] std::optional<PageCall> pageCallOf(std::u16string_view message);

// The bridge script for one load of this window's page: every bound name becomes a global
// function that posts its call through the browser's web-message channel, numbered from
// idBase + 1 on.
[[nodiscard]] std::string webMessageBridge(const std::vector<std::string>& names,
                                           std::uint64_t idBase);

}  // namespace quorvane::win
