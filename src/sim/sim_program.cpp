#include "sim/sim_program.hpp"

#include "app/config_file.hpp"
#include "platform/paths.hpp"

namespace quorvane::sim {

std::expected<std::unique_ptr<SimProgram>, std::string> SimProgram::create(
    SimWorldOptions worldOptions, std::filesystem::path dataDir) {
    auto program = std::make_unique<SimProgram>();
    program->dataDir = std::move(dataDir);
    auto world = SimWorld::create(std::move(worldOptions));
    if (!world) {
        return std::unexpected(world.error());
    }
    program->world = std::move(*world);
    SimWorld& w = *program->world;

    const std::filesystem::path configFile = program->dataDir / "config.json";
    program->app = std::make_unique<App>(loadConfigFile(configFile), configFile);
    const AppConfig cfg = program->app->Config();

    program->monitor = newAudioMonitor(w.audio);
    program->monitor->Start(cfg.AudioDeviceID, cfg.detectConfig());
    program->uia = std::make_unique<UIA>(
        *w.launcher,
        UIA::Environment{.dataDir = [dir = program->dataDir] { return pathToUtf8(dir); },
                         .getEnv = [](std::string_view) { return std::string(); }});
    program->uia->Configure(cfg.ProcessName, cfg.WindowTitle);
    program->helperClient = std::make_unique<UiaHelperClient>(*program->uia);
    program->actions = std::make_unique<PhoneLinkActions>(*program->app, *w.desktop,
                                                          *program->helperClient, *w.clock);
    program->engine = std::make_unique<Engine>(*program->app, *program->monitor,
                                               *program->helperClient, *program->actions, w.clock);
    return program;
}

SimProgram::~SimProgram() {
    shutDown();
}

void SimProgram::shutDown() {
    if (engine) {
        engine->Stop("アプリ終了");
        engine->wait();
    }
    if (actions) {
        actions->waitForTasks();
    }
    if (uia) {
        uia->Close();
    }
    if (monitor) {
        monitor->Stop();
    }
}

}  // namespace quorvane::sim
