#pragma once

#include <string_view>

namespace quorvane {

// The automation helper's PowerShell script (src/helper/uia_helper.ps1), embedded at build time:
// pure ASCII with LF line ends, without a byte-order mark.
[[nodiscard]] std::string_view uiaHelperScript();

}  // namespace quorvane
