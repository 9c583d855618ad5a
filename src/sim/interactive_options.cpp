#include "sim/interactive_options.hpp"

#include <set>

namespace quorvane::sim {

std::expected<InteractiveOptions, std::string> parseInteractiveArgs(
    const std::vector<std::string_view>& args) {
    InteractiveOptions options;
    std::set<std::string, std::less<>> seen;
    std::optional<std::string> scenario;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (!seen.emplace(name).second) {
            return std::unexpected(std::string(name) + " is given twice");
        }
        if (name == "--start" || name == "--exit-when-done") {
            if (value) {
                return std::unexpected(std::string(name) + " takes no value");
            }
            (name == "--start" ? options.start : options.exitWhenDone) = true;
            continue;
        }
        if (name != "--scenario" && name != "--number" && name != "--data") {
            return std::unexpected("unknown argument " + std::string(arg));
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return std::unexpected(std::string(name) + " needs a value");
            }
            value = args[++i];
        }
        if (name == "--scenario") {
            scenario = std::string(*value);
        } else if (name == "--number") {
            options.number = std::string(*value);
        } else if (value->empty()) {
            return std::unexpected(std::string("--data needs a folder"));
        } else {
            options.data = std::filesystem::path(std::string(*value));
        }
    }
    auto parsed = parseScenario(scenario.value_or(std::string(kDefaultScenario)));
    if (!parsed) {
        return std::unexpected("--scenario: " + parsed.error());
    }
    options.scenario = std::move(*parsed);
    return options;
}

}  // namespace quorvane::sim
