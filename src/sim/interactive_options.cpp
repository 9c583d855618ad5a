#include "sim/interactive_options.hpp"

#include <utility>

#include "sim/option_words.hpp"

namespace quorvane::sim {

std::expected<InteractiveOptions, std::string> parseInteractiveArgs(
    const std::vector<std::string_view>& args) {
    auto words = splitOptionWords(args, {"--start", "--exit-when-done"},
                                  {"--scenario", "--number", "--data", "--helper-delay"});
    if (!words) {
        return std::unexpected(std::move(words.error()));
    }
    InteractiveOptions options;
    options.start = words->switches.contains("--start");
    options.exitWhenDone = words->switches.contains("--exit-when-done");
    std::optional<std::string> scenario;
    if (const auto found = words->values.find("--scenario"); found != words->values.end()) {
        scenario = found->second;
    }
    if (const auto found = words->values.find("--number"); found != words->values.end()) {
        options.number = found->second;
    }
    if (const auto found = words->values.find("--data"); found != words->values.end()) {
        if (found->second.empty()) {
            return std::unexpected(std::string("--data needs a folder"));
        }
        options.data = std::filesystem::path(found->second);
    }
    if (const auto found = words->values.find("--helper-delay"); found != words->values.end()) {
        auto delay = parseAnswerDelay(found->second);
        if (!delay) {
            return std::unexpected("--helper-delay: " + delay.error());
        }
        options.helperDelay = *delay;
    }
    auto parsed = parseScenario(scenario.value_or(std::string(kDefaultScenario)));
    if (!parsed) {
        return std::unexpected("--scenario: " + parsed.error());
    }
    options.scenario = std::move(*parsed);
    return options;
}

}  // namespace quorvane::sim
