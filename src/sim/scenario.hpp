#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::sim {

// What the far end of the simulated line does with one call.
struct LineStep {
    enum class Kind {
        busy,          // busy tone until hung up
        announcement,  // a recorded announcement, repeated until hung up (after `rings` rings)
        tone,          // a continuous tone
        ring,          // ringing for ever
        answer,        // `rings` rings (or music), then a person who talks and stays on the line
        close,         // `rings` rings (or music), then the far end ends the call
        silence,       // an open line on which nothing is heard
    };

    Kind kind = Kind::busy;
    int rings = 0;
    // Seconds of ringback music played instead of ringing (answer and close only).
    int musicSec = 0;
    // A notification sound of the PC in the first pause of the ringing (close only).
    bool chime = false;

    friend bool operator==(const LineStep&, const LineStep&) = default;
};

// What the line does for each number: one list of steps per number, in the order the numbers
// are first dialled (the last list also serves every further number). Each number takes the
// steps of its list one per call to it; the last step repeats for every later call.
struct Scenario {
    std::vector<std::vector<LineStep>> numbers;

    // `index`: the call's place among the calls to its number, from 0.
    [[nodiscard]] const LineStep& stepForCall(std::size_t number, std::size_t index) const;

    friend bool operator==(const Scenario&, const Scenario&) = default;
};

// A list such as "busy,busy,announcement,ring:2+answer", or one list per number separated by
// ";" ("busy;ring:1+answer"). Steps: busy, announcement, ring:N+announcement, tone, ring,
// ring:N+answer, ring:N+close, ring:N+chime (rings with a chime in the first pause, then the
// far end ends the call), music:S+answer (S seconds of ringback music, then a person), music:S
// (music, then the far end ends the call), silence. N from 1 to 100, S from 1 to 600. The error
// names the step that could not be read.
[[nodiscard]] std::expected<Scenario, std::string> parseScenario(std::string_view text);

// The step written as parseScenario reads it.
[[nodiscard]] std::string describe(const LineStep& step);

inline constexpr std::string_view kDefaultScenario = "busy,busy,announcement,ring:2+answer";

}  // namespace quorvane::sim
