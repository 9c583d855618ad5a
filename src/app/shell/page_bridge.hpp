#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/application/app.hpp"
#include "app/audio/audio_monitor.hpp"
#include "app/engine/call_actions.hpp"
#include "app/engine/phone_number.hpp"
#include "app/shell/self_check_session.hpp"
#include "app/shell/shell_parts.hpp"
#include "platform/audio.hpp"
#include "platform/desktop.hpp"
#include "platform/product_version.h"
#include "platform/process.hpp"
#include "platform/web_host.hpp"

namespace quorvane {

inline constexpr std::string_view kVersion = QUORVANE_VERSION;

// Everything the page-callable functions reach. All parts outlive the window.
struct BridgeParts {
    App& app;
    AudioMonitor& audio;
    AudioPort& audioPort;
    EngineControl& engine;
    CallActions& actions;
    HelperClient& helper;
    HelperStatus& helperStatus;
    PreparationControl& preparation;
    RecordingControl& recording;
    Desktop& desktop;
    std::filesystem::path dataFolder;
    // The user manual that goOpenManual opens; empty when the program has none.
    std::filesystem::path manual;
    // Restarts capture on a device with a detector configuration (Start of the audio monitor).
    std::function<void(const std::string&, const detect::Config&)> startCapture;
    // Starts a program without waiting for it; failures are ignored.
    std::function<void(const ProcessLaunch&)> startProgram;
    TaskRunner runTask;
    ScheduleControl& schedule;
    // Where the user wants a file of the suggested name saved; none when cancelled.
    std::function<std::optional<std::filesystem::path>(const std::string&)> chooseSavePath;
    // The self-check the page starts; the page's own report goes to it too.
    SelfCheckSession& selfCheck;
};

// The 30 page-callable functions, in the order they are registered.
[[nodiscard]] std::vector<std::pair<std::string, PageFunction>> pageFunctions(BridgeParts parts);

// Registers the page-callable functions with the host, before the page is loaded.
void bind(WebHost& host, const BridgeParts& parts);

// Appends an announcement to the settings, logs it and sends the settings to the page. A blank
// name becomes "アナウンス" with the local month, day and time.
void addFingerprint(App& app, std::string name, std::vector<std::vector<float>> frames);

}  // namespace quorvane
