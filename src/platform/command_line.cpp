/*
 * Builds a Windows command line as one string, escaping each argument so that the receiving
 * program splits it back into the original texts.
 */
#include "platform/command_line.hpp"

namespace quorvane {

std::string quoteWindowsArgument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(arg);
    }
    std::string out = "\"";
    // No loop condition: the end is tested after counting backslashes, since a trailing run needs
    // its own treatment.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            // Doubled so that the closing quote stays a quote.
            out.append(backslashes * 2, '\\');
            break;
        }
        // Backslashes are special only before a quote: n of them become 2n + 1, so one before a
        // quote becomes three. Elsewhere they are copied unchanged.
        if (arg[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        out += arg[i];
    }
    out += '"';
    return out;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    std::string line = "\"";
    line += program;
    line += '"';
    for (const auto& arg : args) {
        line += ' ';
        line += quoteWindowsArgument(arg);
    }
    return line;
}

}  // namespace quorvane
