#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/audio_monitor.hpp"
#include "app/engine.hpp"
#include "app/helper_client.hpp"
#include "app/phone_link_actions.hpp"
#include "app/uia.hpp"
#include "sim/sim_world.hpp"

namespace quorvane::sim {

// The program's core on the simulated world: settings from `dataDir`/config.json, the audio
// monitor on the configured device, the helper client, the call actions and the engine. Members
// are destroyed in reverse order, so the engine goes before what it uses.
struct SimProgram {
    std::filesystem::path dataDir;
    std::unique_ptr<SimWorld> world;
    std::unique_ptr<App> app;
    std::unique_ptr<AudioMonitor> monitor;
    std::unique_ptr<UIA> uia;
    std::unique_ptr<UiaHelperClient> helperClient;
    std::unique_ptr<PhoneLinkActions> actions;
    std::unique_ptr<Engine> engine;

    // Builds everything; the error says what is missing. The audio monitor is started on the
    // configured device, the helper is told which Phone Link to look for.
    [[nodiscard]] static std::expected<std::unique_ptr<SimProgram>, std::string> create(
        SimWorldOptions world, std::filesystem::path dataDir);

    ~SimProgram();

    // Stops what runs in the background: the series, the capture, the helper child.
    void shutDown();
};

}  // namespace quorvane::sim
