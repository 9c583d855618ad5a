#pragma once

#include <string_view>

namespace quorvane {

// The main window's page (src/page/index.html), embedded at build time.
[[nodiscard]] std::string_view pageHtml();

}  // namespace quorvane
