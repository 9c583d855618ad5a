#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane {

// The window shows the program's own page and nothing else. Every load of that page is started
// by the program itself (at start-up, and again after the browser's page process failed), so the
// program announces each one and the browser's navigation check lets through only an announced
// load of an embedded document; links, dropped files and scripts that navigate are refused.
class OwnPageNavigations {
  public:
    // The program is about to load its page.
    void expect() { ++expected_; }

    // The load announced last did not start after all.
    void withdraw() {
        if (expected_ > 0) {
            --expected_;
        }
    }

    // Whether the navigation to `uri` may go on: a document given as text ("data:" or
    // "about:blank"), once per announcement. Everything else is refused.
    [[nodiscard]] bool allow(std::string_view uri);

  private:
    std::uint32_t expected_ = 0;
};

// An http or https address with a host: the only kind of link the program hands to the user's
// own browser when the page asks for a new window.
[[nodiscard]] bool isExternalWebLink(std::string_view uri);

}  // namespace quorvane
