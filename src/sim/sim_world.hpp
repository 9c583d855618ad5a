#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/audio/capture_clock.hpp"
#include "app/util/clock.hpp"
#include "app/util/stop_signal.hpp"
#include "sim/answer_delay.hpp"
#include "sim/phone_link.hpp"
#include "sim/relay_server.hpp"
#include "sim/scenario.hpp"
#include "sim/sim_audio.hpp"
#include "sim/sim_desktop.hpp"
#include "sim/sim_launcher.hpp"
#include "sim/sound_device.hpp"

namespace quorvane::sim {

struct SimWorldOptions {
    Scenario scenario;
    PhoneLinkOptions phoneLink;
    std::filesystem::path voiceDir = defaultVoiceDir();
    // The program started as the helper (quorvane-sim itself); empty: this process's program.
    std::filesystem::path simProgram;
    std::shared_ptr<Clock> clock = steadyClock();
    // The same time as the capture thread sees it.
    std::shared_ptr<CaptureClock> captureClock = steadyCaptureClock();
    // How long the simulated helper takes to answer each command.
    AnswerDelay helperDelay = kSlowPcDelay;
    // Other programs' windows that answer UI Automation slowly (see SimHelperSession).
    int busyWindows = 0;
};

inline constexpr std::string_view kSpeakerId =
    "{0.0.0.00000000}.{8c1b3f52-5a7e-4d3c-9f10-51a6c0de0001}";
inline constexpr std::string_view kSpeakerName = "スピーカー (シミュレーション回線)";
inline constexpr std::string_view kHeadphonesId =
    "{0.0.0.00000000}.{8c1b3f52-5a7e-4d3c-9f10-51a6c0de0002}";
inline constexpr std::string_view kHeadphonesName = "ヘッドホン (シミュレーション)";

// Everything the program's core needs around it on Linux, built and wired together: the line
// plays on the speaker (the default communications device), the headphones stay silent.
struct SimWorld {
    // Ends the helper sessions' waits, so that closing does not wait for a slow answer.
    ~SimWorld() { closing->fire(); }

    std::shared_ptr<StopSignal> closing = std::make_shared<StopSignal>();
    std::shared_ptr<Clock> clock;
    std::shared_ptr<CaptureClock> captureClock;
    std::shared_ptr<SimSoundDevice> speaker;
    std::shared_ptr<SimSoundDevice> headphones;
    std::shared_ptr<SimPhoneLink> phoneLink;
    std::shared_ptr<SimAudioPort> audio;
    std::shared_ptr<SimDesktop> desktop;
    std::unique_ptr<RelayServer> relay;
    std::unique_ptr<SimProcessLauncher> launcher;

    // The error says what is missing (the voice clips, the relay socket).
    [[nodiscard]] static std::expected<std::unique_ptr<SimWorld>, std::string> create(
        SimWorldOptions options);
};

}  // namespace quorvane::sim
