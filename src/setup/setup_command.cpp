/*
 * Decides from the first argument whether setup installs or uninstalls, folding the case of ASCII
 * letters only, so that the result does not depend on the locale.
 */
#include "setup/setup_command.hpp"

#include <algorithm>
#include <string_view>

namespace quorvane::setup {
namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

SetupAction parseSetupCommand(std::span<const std::string> args) {
    if (args.empty()) {
        return SetupAction::Install;
    }
    std::string_view first = args.front();
    const auto start = first.find_first_not_of("/-");
    // An argument made up of slashes and dashes alone becomes empty here and so installs.
    first.remove_prefix(start == std::string_view::npos ? first.size() : start);
    constexpr std::string_view word = "uninstall";
    const bool uninstall =
        std::ranges::equal(first, word, [](char a, char b) { return asciiLower(a) == b; });
    return uninstall ? SetupAction::Uninstall : SetupAction::Install;
}

}  // namespace quorvane::setup
