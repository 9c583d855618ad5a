#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/application/app.hpp"
#include "app/audio/audio_monitor.hpp"
#include "app/engine/engine.hpp"
#include "app/engine/start_schedule.hpp"
#include "app/helper/helper_client.hpp"
#include "app/helper/uia.hpp"
#include "app/phone_link/phone_link_actions.hpp"
#include "app/phone_link/phone_link_preparation.hpp"
#include "app/phone_link/point_recording.hpp"
#include "app/settings/config_file.hpp"
#include "app/util/clock.hpp"
#include "platform/audio.hpp"
#include "platform/desktop.hpp"
#include "platform/local_clock.hpp"
#include "platform/process.hpp"
#include "platform/wall_clock.hpp"

namespace quorvane {

// What the long-lived parts of the program are built on; everything here outlives them.
struct CorePorts {
    std::shared_ptr<AudioPort> audio;
    ProcessLauncher& launcher;
    UIA::Environment uiaEnvironment;
    Desktop& desktop;
    std::shared_ptr<Clock> clock;
    const LocalClock& localClock;
    // The PC's clock, which a scheduled start waits for.
    const WallClock& wallClock = systemWallClock();
    // The file name of the program's own executable, which a point recording never takes.
    std::string ownProcess;
    // Time as the capture thread sees it.
    std::shared_ptr<CaptureClock> captureClock = steadyCaptureClock();
};

// The program's long-lived parts wired together, in the order start-up builds them: an idle
// audio monitor and helper client, the application object on the loaded settings (the helper is
// told which Phone Link to look for), the call actions, the engine, the Phone Link preparation,
// the scheduled start and the point recorder. Nothing runs yet. Members are destroyed in reverse
// order, so each part goes before what it uses.
struct ProgramCore {
    ProgramCore(const CorePorts& ports, LoadedConfig loaded, std::filesystem::path configFile);
    // Stops the capture first: its thread logs through the application object.
    ~ProgramCore();
    ProgramCore(const ProgramCore&) = delete;
    ProgramCore& operator=(const ProgramCore&) = delete;

    // The program's own window, for the flash after an answer and for bringing it forward.
    void setProgramWindow(WindowHandle window) { ownWindow_ = window; }

  private:
    std::atomic<WindowHandle> ownWindow_{noWindow};

  public:
    const std::unique_ptr<AudioMonitor> monitor;
    UIA uia;
    App app;
    UiaHelperClient helperClient;
    PhoneLinkActions actions;
    Engine engine;
    PhoneLinkPreparation preparation;
    StartSchedule schedule;
    PointRecorder recorder;
};

}  // namespace quorvane
