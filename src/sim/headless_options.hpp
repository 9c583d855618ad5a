#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/answer_delay.hpp"
#include "sim/audio_events.hpp"
#include "sim/phone_link.hpp"
#include "sim/scenario.hpp"

namespace quorvane::sim {

// quorvane-sim --headless --scenario LIST[;LIST…] --number NUMBER[,NUMBER…]
//              [--method auto|click|uri] [--data DIR] [--helper-delay TYPICAL:SPREAD:SLOW]
//              [--at HH:MM[:SS]] [--busy-windows N] [--key-delivery char|keydown|both]
struct HeadlessOptions {
    Scenario scenario;
    std::string number;
    std::optional<std::string> method;
    // The data folder to use; none: a fresh temporary one.
    std::optional<std::filesystem::path> data;
    AnswerDelay helperDelay = kSlowPcDelay;
    // The series is scheduled for this time of the PC's clock instead of starting at once.
    std::optional<std::string> at;
    // What happens to the PC's sound during the series.
    std::vector<AudioEvent> audioEvents;
    // Other programs' windows whose UI Automation answers are slow.
    int busyWindows = 0;
    KeyDelivery keyDelivery = KeyDelivery::character;
};

// `args` are the program's arguments after its name; "--headless" must be among them. Values
// follow their option as the next argument or after "=". The error says what is wrong.
[[nodiscard]] std::expected<HeadlessOptions, std::string> parseHeadlessArgs(
    const std::vector<std::string_view>& args);

inline constexpr std::string_view kHeadlessUsage =
    "usage: quorvane-sim --headless --scenario LIST[;LIST...] --number NUMBER[,NUMBER...]\n"
    "                    [--method auto|click|uri] [--data DIR] [--helper-delay "
    "TYPICAL:SPREAD:SLOW] [--at HH:MM[:SS]]\n"
    "                    [--audio-events EVENT@S[,EVENT@S...]]\n"
    "                    [--busy-windows N] [--key-delivery char|keydown|both]\n"
    "  NUMBER: up to five, taken in turn (separated by commas as in the number field).\n"
    "  LIST: steps separated by commas, one per call, the last one repeating:\n"
    "    busy, announcement, ring:N+announcement, tone, ring, ring:N+answer, ring:N+close, "
    "silence,\n"
    "    ring:N+chime (a notification sound in the first pause, then the far end hangs up),\n"
    "    music:S+answer (S seconds of ringback music, then a person), music:S (music, then the\n"
    "    far end hangs up)\n"
    "    One LIST per number, separated by \";\" and in the order of the numbers; the last\n"
    "    LIST serves every further number.\n"
    "  --helper-delay: how long the simulated helper takes per answer, in ms (default\n"
    "    300:200:1300, the last for one answer in eight; 0: no delay).\n"
    "  --at: schedules the series for that time of the PC's clock (today, or tomorrow when it\n"
    "    has passed) as the page's scheduled start does, instead of starting it at once.\n"
    "  --audio-events: S seconds after the series starts, switch (another output becomes the\n"
    "    default and the call plays there), unplug (the output in use disappears) or sleep\n"
    "    (the PC sleeps 8 hours).\n"
    "  --busy-windows: N other programs' windows on the desktop whose UI Automation answers\n"
    "    take 2 s each, as a busy browser's do (default 0).\n"
    "  --key-delivery: which posted messages Phone Link's keypad takes digits from: char\n"
    "    (WM_CHAR, the default), keydown (WM_KEYDOWN) or both.\n"
    "Exit status: 0 a person answered, 1 the series ended otherwise, 2 a bad argument.\n";

}  // namespace quorvane::sim
