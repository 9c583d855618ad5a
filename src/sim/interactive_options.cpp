/*
 * Turns the interactive simulator's command line into an InteractiveOptions value or one error
 * text. The words are first sorted into switches and named values, then the values are checked one
 * after another, and the first bad one ends the parsing. Because the result is returned only at
 * the end, a caller never receives half-filled options.
 */
#include "sim/interactive_options.hpp"

#include <utility>

#include "app/engine/start_schedule.hpp"
#include "sim/option_words.hpp"

namespace quorvane::sim {

std::expected<InteractiveOptions, std::string> parseInteractiveArgs(
    const std::vector<std::string_view>& args) {
    auto words = splitOptionWords(
        args, {"--start", "--exit-when-done"},
        {"--scenario", "--number", "--data", "--helper-delay", "--at", "--self-check", "--fault",
         "--audio-events"});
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
        // An empty value is refused here rather than passed on as an empty path.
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
    if (const auto found = words->values.find("--at"); found != words->values.end()) {
        if (!parseTimeOfDay(found->second)) {
            return std::unexpected("--at must be HH:MM or HH:MM:SS (24-hour clock), not " +
                                   found->second);
        }
        // Checked after the time's format, so a malformed time is reported first even when --start
        // is given too.
        if (options.start) {
            return std::unexpected(std::string("--start and --at exclude each other"));
        }
        // The text is kept as typed; parsing it above served only as a check.
        options.at = found->second;
    }
    if (const auto found = words->values.find("--self-check"); found != words->values.end()) {
        if (found->second.empty()) {
            return std::unexpected(std::string("--self-check needs a file"));
        }
        options.selfCheck = std::filesystem::path(found->second);
    }
    if (const auto found = words->values.find("--fault"); found != words->values.end()) {
        std::string_view rest = found->second;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            // Without a comma the position is npos, and substr then takes the whole rest.
            const std::string_view fault = rest.substr(0, comma);
            if (fault == "powershell") {
                options.noPowerShell = true;
            } else if (fault == "loopback") {
                options.silentLoopback = true;
            } else {
                return std::unexpected("--fault: powershell or loopback, not " +
                                       std::string(fault));
            }
            // npos needs its own case: npos + 1 wraps to 0, and the last name would be read
            // forever. "powershell,loopback" leaves "loopback", then nothing. A trailing comma is
            // accepted, but a leading one yields an empty name and the error above.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    if (const auto found = words->values.find("--audio-events"); found != words->values.end()) {
        auto events = parseAudioEvents(found->second);
        if (!events) {
            return std::unexpected("--audio-events: " + events.error());
        }
        options.audioEvents = std::move(*events);
    }
    // The default scenario goes through the same parser as a given one, so both take one path.
    auto parsed = parseScenario(scenario.value_or(std::string(kDefaultScenario)));
    if (!parsed) {
        return std::unexpected("--scenario: " + parsed.error());
    }
    options.scenario = std::move(*parsed);
    return options;
}

}  // namespace quorvane::sim
