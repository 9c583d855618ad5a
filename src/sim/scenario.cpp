/*
 * Parses a scenario text into lists of steps, looks steps up by position, and writes a step back
 * as text. Semicolons separate numbers and commas separate the steps of one number, so
 * "busy,ring:3+answer;tone" gives two steps for the first number and one for the second. The first
 * bad step ends the parse with a message. A parsed scenario has at least one number and at least
 * one step in each, which the lookup relies on.
 */
#include "sim/scenario.hpp"

#include <algorithm>
#include <charconv>

namespace quorvane::sim {
namespace {

// Upper ends of the accepted ranges; both start at 1, so "ring:0+answer" and "music:601" are
// refused.
constexpr int kMaxRings = 100;
constexpr int kMaxMusicSec = 600;

// The result is a view into the same text, and is empty when the text holds only white space.
std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::expected<int, std::string> parseCount(std::string_view digits, std::string_view step,
                                           std::string_view what, int most) {
    int count = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, count);
    // The digits must be used up to the end, so "3x" fails, as does "3 " with its space. A number
    // too large for int sets ec and fails too. The step is passed in only for the message.
    if (digits.empty() || ec != std::errc{} || ptr != end || count < 1 || count > most) {
        return std::unexpected("bad " + std::string(what) + " in step \"" + std::string(step) +
                               "\" (a whole number from 1 to " + std::to_string(most) + ")");
    }
    return count;
}

std::expected<LineStep, std::string> parseMusic(std::string_view step) {
    using Kind = LineStep::Kind;
    // In "music:30+answer" the plus is at 8, so the seconds are the 2 characters from 6, "30".
    // Without a plus, npos takes everything after the colon and the kind stays close.
    const auto plus = step.find('+');
    const std::string_view seconds =
        step.substr(6, plus == std::string_view::npos ? plus : plus - 6);
    Kind kind = Kind::close;
    if (plus != std::string_view::npos) {
        // Tested before the seconds are parsed, so when both parts are wrong the message names the
        // ending.
        if (step.substr(plus + 1) != "answer") {
            return std::unexpected("unknown step \"" + std::string(step) +
                                   "\" (after music:S+ comes answer)");
        }
        kind = Kind::answer;
    }
    auto musicSec = parseCount(seconds, step, "music length", kMaxMusicSec);
    if (!musicSec) {
        return std::unexpected(musicSec.error());
    }
    return LineStep{.kind = kind, .musicSec = *musicSec};
}

std::expected<LineStep, std::string> parseStep(std::string_view step) {
    using Kind = LineStep::Kind;
    if (step == "busy") {
        return LineStep{Kind::busy, 0};
    }
    if (step == "announcement") {
        return LineStep{Kind::announcement, 0};
    }
    if (step == "tone") {
        return LineStep{Kind::tone, 0};
    }
    if (step == "ring") {
        return LineStep{Kind::ring, 0};
    }
    if (step == "silence") {
        return LineStep{Kind::silence, 0};
    }
    if (step.starts_with("music:")) {
        return parseMusic(step);
    }
    if (step.starts_with("ring:")) {
        const auto plus = step.find('+');
        // A "ring:3" without a plus falls through to the unknown step error at the end.
        if (plus != std::string_view::npos) {
            const std::string_view then = step.substr(plus + 1);
            LineStep parsed;
            if (then == "answer") {
                parsed.kind = Kind::answer;
            } else if (then == "announcement") {
                parsed.kind = Kind::announcement;
            } else if (then == "close") {
                parsed.kind = Kind::close;
            } else if (then == "chime") {
                // A chime is a close with a flag, not a kind of its own, so code that looks at
                // kind alone sees a plain close.
                parsed.kind = Kind::close;
                parsed.chime = true;
            } else {
                return std::unexpected(
                    "unknown step \"" + std::string(step) +
                    "\" (after ring:N+ comes answer, announcement, close or chime)");
            }
            // In "ring:3+answer" the plus is at 6, so the count is the one character from 5, "3".
            auto rings = parseCount(step.substr(5, plus - 5), step, "ring count", kMaxRings);
            if (!rings) {
                return std::unexpected(rings.error());
            }
            parsed.rings = *rings;
            return parsed;
        }
    }
    return std::unexpected("unknown step \"" + std::string(step) + "\"");
}

}  // namespace

// Positions past the end give the last entry: with "busy,tone;ring", number 0 and index 5 give
// tone, and number 7 gives ring. Both lists must be non-empty, since size() - 1 would wrap round
// at zero. The reference is valid only while the scenario keeps its steps unchanged.
const LineStep& Scenario::stepForCall(std::size_t number, std::size_t index) const {
    const std::vector<LineStep>& steps = numbers[std::min(number, numbers.size() - 1)];
    return steps[std::min(index, steps.size() - 1)];
}

namespace {

std::expected<std::vector<LineStep>, std::string> parseSteps(std::string_view text) {
    std::vector<LineStep> steps;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const std::string_view part =
            trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        // Catches an empty text, two commas in a row and a trailing comma, since the loop runs
        // once more after each comma.
        if (part.empty()) {
            return std::unexpected(std::string("empty step in the scenario"));
        }
        auto step = parseStep(part);
        if (!step) {
            return std::unexpected(step.error());
        }
        steps.push_back(*step);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return steps;
}

}  // namespace

// Each part between semicolons must hold a step, so a trailing semicolon is an error, not an extra
// number without steps.
std::expected<Scenario, std::string> parseScenario(std::string_view text) {
    Scenario scenario;
    std::size_t start = 0;
    for (;;) {
        const auto semicolon = text.find(';', start);
        auto steps = parseSteps(text.substr(
            start, semicolon == std::string_view::npos ? semicolon : semicolon - start));
        if (!steps) {
            return std::unexpected(std::move(steps.error()));
        }
        scenario.numbers.push_back(std::move(*steps));
        if (semicolon == std::string_view::npos) {
            break;
        }
        start = semicolon + 1;
    }
    return scenario;
}

// Gives the spelling that parseStep reads, with counts in plain form: "ring:03+answer" comes back
// as "ring:3+answer".
std::string describe(const LineStep& step) {
    using Kind = LineStep::Kind;
    const std::string rings = "ring:" + std::to_string(step.rings) + "+";
    // Must come before the switch: music steps have the kind answer or close and would otherwise
    // be written as ring steps.
    if (step.musicSec > 0) {
        const std::string music = "music:" + std::to_string(step.musicSec);
        return step.kind == Kind::answer ? music + "+answer" : music;
    }
    // Also before the switch, where a chime would come out as "close".
    if (step.chime) {
        return rings + "chime";
    }
    switch (step.kind) {
        case Kind::busy:
            return "busy";
        case Kind::announcement:
            // This kind has two spellings, and the ring prefix appears only when there are rings
            // to count.
            return step.rings > 0 ? rings + "announcement" : "announcement";
        case Kind::tone:
            return "tone";
        case Kind::ring:
            return "ring";
        case Kind::answer:
            return rings + "answer";
        case Kind::close:
            return rings + "close";
        case Kind::silence:
            return "silence";
    }
    // Reached only when kind matches none of the cases above.
    return "?";
}

}  // namespace quorvane::sim
