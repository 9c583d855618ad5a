/*
 * Builds a program core on top of a simulated world, starts its audio monitor from the loaded
 * configuration, and stops the core's background work in a fixed order at the end.
 */
#include "sim/sim_program.hpp"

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
    // getEnv answers every name with an empty string, which keeps the real environment out.
    // dataDir is captured by copy, so the callback does not depend on the SimProgram.
    program->core = std::make_unique<ProgramCore>(
        CorePorts{
            .audio = w.audio,
            .launcher = *w.launcher,
            .uiaEnvironment = {.dataDir = [dir = program->dataDir] { return pathToUtf8(dir); },
                               .getEnv = [](std::string_view) { return std::string(); }},
            .desktop = *w.desktop,
            .clock = w.clock,
            .localClock = systemLocalClock(),
            .ownProcess = "quorvane-sim",
            .captureClock = w.captureClock},
        loadConfigFile(configFile), configFile);
    const AppConfig cfg = program->core->app.Config();
    program->core->monitor->Start(cfg.AudioDeviceID, cfg.detectConfig());
    return program;
}

SimProgram::~SimProgram() {
    shutDown();
}

void SimProgram::shutDown() {
    // core is still null when create() failed on the world and the destructor runs. It stays set
    // after an explicit call, so the destructor then repeats these stops.
    if (core) {
        core->schedule.close();
        core->engine.Stop("アプリ終了");
        core->engine.wait();
        core->actions.waitForTasks();
        core->uia.Close();
        core->monitor->Stop();
    }
}

}  // namespace quorvane::sim
