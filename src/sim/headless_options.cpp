/*
 * Turns the command line of a run without a window into checked HeadlessOptions. splitOptionWords
 * sorts the words into switches and values; the values are then checked one option at a time in a
 * fixed order, and the first fault ends the parsing with its message. An optional setting that is
 * not given keeps the default from the struct.
 */
#include "sim/headless_options.hpp"

#include <utility>

#include "app/engine/start_schedule.hpp"
#include "sim/option_words.hpp"

namespace quorvane::sim {

std::expected<HeadlessOptions, std::string> parseHeadlessArgs(
    const std::vector<std::string_view>& args) {
    // A new option needs its name in one of these lists as well as its own block below.
    auto words = splitOptionWords(args, {"--headless"},
                                  {"--scenario", "--number", "--method", "--data", "--helper-delay",
                                   "--at", "--audio-events", "--busy-windows", "--key-delivery"});
    if (!words) {
        return std::unexpected(std::move(words.error()));
    }
    // Refers into `words`, which therefore has to outlive the lookups below.
    const auto& values = words->values;
    if (!words->switches.contains("--headless")) {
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
    // Only emptiness is checked here; the text is passed on as given, commas included.
    if (number == values.end() || number->second.empty()) {
        return std::unexpected(std::string("--number is missing"));
    }
    options.number = number->second;
    if (const auto method = values.find("--method"); method != values.end()) {
        // Compared exactly, so "Click" is refused. Without the option `method` stays empty, and
        // runHeadless leaves the configured DialMethod alone.
        if (method->second != "auto" && method->second != "click" && method->second != "uri") {
            return std::unexpected("--method must be auto, click or uri, not " + method->second);
        }
        options.method = method->second;
    }
    if (const auto data = values.find("--data"); data != values.end()) {
        // An empty value is an error, not another way to ask for the temporary folder that leaving
        // out --data gives.
        if (data->second.empty()) {
            return std::unexpected(std::string("--data needs a folder"));
        }
        options.data = std::filesystem::path(data->second);
    }
    if (const auto delay = values.find("--helper-delay"); delay != values.end()) {
        auto parsed = parseAnswerDelay(delay->second);
        if (!parsed) {
            return std::unexpected("--helper-delay: " + parsed.error());
        }
        options.helperDelay = *parsed;
    }
    if (const auto at = values.find("--at"); at != values.end()) {
        // Parsed only to check it: the text itself is kept, and runHeadless hands it to the
        // schedule.
        if (!parseTimeOfDay(at->second)) {
            return std::unexpected("--at must be HH:MM or HH:MM:SS (24-hour clock), not " +
                                   at->second);
        }
        options.at = at->second;
    }
    if (const auto events = values.find("--audio-events"); events != values.end()) {
        auto parsed = parseAudioEvents(events->second);
        if (!parsed) {
            return std::unexpected("--audio-events: " + parsed.error());
        }
        options.audioEvents = std::move(*parsed);
    }
    if (const auto busy = values.find("--busy-windows"); busy != values.end()) {
        const std::string& text = busy->second;
        // One or two characters, all digits, so the stoi below can neither throw nor overflow:
        // "07" gives 7, while "-1" and "100" are refused.
        if (text.empty() || text.size() > 2 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            return std::unexpected("--busy-windows must be a number from 0 to 99, not " + text);
        }
        options.busyWindows = std::stoi(text);
    }
    if (const auto keys = values.find("--key-delivery"); keys != values.end()) {
        const auto delivery = parseKeyDelivery(keys->second);
        if (!delivery) {
            return std::unexpected("--key-delivery must be char, keydown or both, not " +
                                   keys->second);
        }
        options.keyDelivery = *delivery;
    }
    return options;
}

}  // namespace quorvane::sim
