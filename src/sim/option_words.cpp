/*
 * Sorts command line arguments into switches and options with a value in one pass from left to
 * right, against the two lists of names the caller accepts. The first argument that breaks a rule
 * ends the pass with an error and no partial result.
 */
#include "sim/option_words.hpp"

#include <algorithm>
#include <optional>

namespace quorvane::sim {

std::expected<OptionWords, std::string> splitOptionWords(
    const std::vector<std::string_view>& args, std::initializer_list<std::string_view> switches,
    std::initializer_list<std::string_view> valued) {
    OptionWords words;
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Only the first "=" splits, so "--data=a=b" gives the value "a=b".
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        const bool isSwitch = std::ranges::find(switches, name) != switches.end();
        if (!isSwitch && std::ranges::find(valued, name) == valued.end()) {
            return std::unexpected("unknown argument " + std::string(arg));
        }
        // Checked for switches and valued options alike, before the value is looked at.
        if (!seen.emplace(name).second) {
            return std::unexpected(std::string(name) + " is given twice");
        }
        if (isSwitch) {
            if (value) {
                return std::unexpected(std::string(name) + " takes no value");
            }
            words.switches.emplace(name);
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return std::unexpected(std::string(name) + " needs a value");
            }
            // The next argument is taken whatever it looks like: in "--data --start" the value of
            // --data is "--start". Advancing i keeps it from being read as an option.
            value = args[++i];
        }
        words.values.emplace(std::string(name), std::string(*value));
    }
    return words;
}

}  // namespace quorvane::sim
