#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One argument in the form the Microsoft C runtime and CommandLineToArgvW split back into the
// same text: bare when it has no white space or quote, otherwise quoted with embedded quotes and
// the backslashes before them (and before the closing quote) escaped. Empty becomes "".
[[nodiscard]] std::string quoteWindowsArgument(std::string_view arg);

// The full command line for CreateProcessW: the program in quotes (a path cannot contain a quote,
// and the first word is split by simpler rules), then each argument quoted as above.
[[nodiscard]] std::string windowsCommandLine(std::string_view program,
                                             const std::vector<std::string>& args);

}  // namespace quorvane
