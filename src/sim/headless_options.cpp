#include "sim/headless_options.hpp"

#include <map>

namespace quorvane::sim {

std::expected<HeadlessOptions, std::string> parseHeadlessArgs(
    const std::vector<std::string_view>& args) {
    bool headless = false;
    std::map<std::string, std::string, std::less<>> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--headless") {
            if (headless) {
                return std::unexpected(std::string("--headless is given twice"));
            }
            headless = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (name != "--scenario" && name != "--number" && name != "--method" && name != "--data") {
            return std::unexpected("unknown argument " + std::string(arg));
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return std::unexpected(std::string(name) + " needs a value");
            }
            value = args[++i];
        }
        if (!values.emplace(std::string(name), std::string(*value)).second) {
            return std::unexpected(std::string(name) + " is given twice");
        }
    }
    if (!headless) {
        return std::unexpected(std::string("--headless is missing"));
    }
    HeadlessOptions options;
    const auto scenario = values.find("--scenario");
    if (scenario == values.end()) {
        return std::unexpected(std::string("--scenario is missing"));
    }
    auto parsed = parseScenario(scenario->second);
    if (!parsed) {
        return std::unexpected("--scenario: " + parsed.error());
    }
    options.scenario = std::move(*parsed);
    const auto number = values.find("--number");
    if (number == values.end() || number->second.empty()) {
        return std::unexpected(std::string("--number is missing"));
    }
    options.number = number->second;
    if (const auto method = values.find("--method"); method != values.end()) {
        if (method->second != "auto" && method->second != "click" && method->second != "uri") {
            return std::unexpected("--method must be auto, click or uri, not " + method->second);
        }
        options.method = method->second;
    }
    if (const auto data = values.find("--data"); data != values.end()) {
        if (data->second.empty()) {
            return std::unexpected(std::string("--data needs a folder"));
        }
        options.data = std::filesystem::path(data->second);
    }
    return options;
}

}  // namespace quorvane::sim
