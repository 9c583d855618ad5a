#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/answer_delay.hpp"
#include "sim/audio_events.hpp"
#include "sim/scenario.hpp"

namespace quorvane::sim {

// quorvane-sim [--scenario LIST] [--number N] [--data DIR] [--start | --at HH:MM[:SS]]
//              [--exit-when-done] [--helper-delay TYPICAL:SPREAD:SLOW]
//              [--self-check FILE] [--fault powershell|loopback]...
struct InteractiveOptions {
    Scenario scenario;
    // Saved into the settings before the program starts; none keeps the saved number.
    std::optional<std::string> number;
    // The data folder to use; none: a fresh temporary one.
    std::optional<std::filesystem::path> data;
    // Starts a series as soon as the page is up, as its start button would.
    bool start = false;
    // Schedules a series for this time of the PC's clock as soon as the page is up, as its
    // "予約する" button would.
    std::optional<std::string> at;
    // Closes the window once a series has ended.
    bool exitWhenDone = false;
    AnswerDelay helperDelay = kSlowPcDelay;
    // Runs the program's self-check once the page has loaded, writes its report here and ends.
    std::optional<std::filesystem::path> selfCheck;
    // Faults of the simulated PC for the self-check to find: no PowerShell, and an output device
    // whose loopback hears nothing.
    bool noPowerShell = false;
    bool silentLoopback = false;
    // What happens to the PC's sound once a series has started.
    std::vector<AudioEvent> audioEvents;
};

// `args` are the program's arguments after its name. Values follow their option as the next
// argument or after "=". The error says what is wrong.
[[nodiscard]] std::expected<InteractiveOptions, std::string> parseInteractiveArgs(
    const std::vector<std::string_view>& args);

inline constexpr std::string_view kInteractiveUsage =
    "usage: quorvane-sim [--scenario LIST] [--number N] [--data DIR] [--start | --at HH:MM[:SS]] "
    "[--exit-when-done] [--helper-delay TYPICAL:SPREAD:SLOW] [--self-check FILE]\n"
    "                    [--fault powershell|loopback[,...]] [--audio-events EVENT@S[,...]]\n"
    "  Serves the program's page on 127.0.0.1 and prints its address. Ctrl+C or SIGTERM closes\n"
    "  it; a line \"s\" on standard input or SIGUSR1 presses the emergency stop.\n"
    "  LIST defaults to busy,busy,announcement,ring:2+answer; several numbers may each have a\n"
    "  LIST of their own, separated by \";\" in the order of the numbers.\n"
    "  --self-check runs the set-up check once a browser has loaded the page, writes its report\n"
    "  to FILE and ends; --fault gives the simulated PC a fault for the check to find.\n"
    "  --audio-events: S seconds after a series starts, switch (another output becomes the\n"
    "  default and the call plays there), unplug (the output in use disappears) or sleep (the\n"
    "  PC sleeps 8 hours).\n";

}  // namespace quorvane::sim
