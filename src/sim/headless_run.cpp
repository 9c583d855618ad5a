/*
 * Runs one whole series without a window and turns its outcome into an exit status. It builds the
 * simulated world and the program on one shared clock, applies the options to the configuration,
 * and starts the series at once or through the schedule. It then polls until the series is over or
 * a stop is requested. The order at the end matters: work is waited for, the results are read, and
 * only then is the program shut down.
 */
#include "sim/headless_run.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "app/engine/start_schedule.hpp"
#include "sim/audio_events.hpp"
#include "sim/jump_clock.hpp"
#include "sim/scratch_folder.hpp"
#include "sim/sim_program.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

// The process's peak resident memory so far (VmHWM); -1 when it cannot be read.
long long peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            // stoll skips the blanks after the colon and stops before the unit, so "VmHWM:   20480
            // kB" gives 20.
            return std::stoll(line.substr(6)) / 1024;  // the kernel counts in kB
        }
    }
    return -1;
}

}  // namespace

int runHeadless(const HeadlessOptions& options, LinePrinter& out,
                const std::function<bool()>& stopRequested) {
    // Declared before the program, so that it is destroyed after it, on the early returns too.
    std::optional<ScratchFolder> scratch;
    const auto prepared = prepareDataFolder(options.data, scratch);
    if (!prepared) {
        out.print(prepared.error());
        return 1;
    }
    const std::filesystem::path& dataDir = *prepared;

    SimWorldOptions world;
    world.scenario = options.scenario;
    world.helperDelay = options.helperDelay;
    // The world, its capture clock and the event player share this clock, so a sleep event's jump
    // reaches them together.
    const auto clock = std::make_shared<JumpClock>();
    world.clock = clock;
    world.captureClock = clock->captureClock();
    world.busyWindows = options.busyWindows;
    world.phoneLink.keyDelivery = options.keyDelivery;
    auto created = SimProgram::create(std::move(world), dataDir);
    if (!created) {
        out.print("sim: " + created.error());
        return 1;
    }
    SimProgram& program = **created;
    program.world->phoneLink->setEventListener(
        [&out](const std::string& event) { out.print("sim: " + event); });
    program.core->app.setPage(std::make_shared<HeadlessPage>(out));
    program.core->app.logLoadRepairs();
    openAttemptHistory(program.core->app, dataDir);
    program.core->app.updateConfig([&](AppConfig& cfg) {
        cfg.Number = options.number;
        if (options.method) {
            cfg.DialMethod = *options.method;
        }
    });

    // Created before the series starts, as its thread itself waits for Running. Without events
    // there is no thread.
    std::optional<AudioEventPlayer> audioEvents;
    if (!options.audioEvents.empty()) {
        audioEvents.emplace(
            options.audioEvents, program.world->audio, clock,
            [&program] { return program.core->engine.State().Running; },
            [&out](const std::string& line) { out.print("sim: " + line); });
    }

    // The engine refuses to start before the first audio packet is expected.
    for (int i = 0; i < 300 && !program.core->monitor->Info().ok; ++i) {
        // At most 300 waits of 10 ms, about 3 s; after that the run goes on even if the monitor is
        // not ready.
        std::this_thread::sleep_for(10ms);
    }
    StartSchedule& schedule = program.core->schedule;
    if (options.at) {
        if (auto set = schedule.set(*options.at); !set) {
            program.core->app.log(set.error().message);
            return 1;
        }
    } else if (auto started = program.core->engine.Start(); !started) {
        program.core->app.log(started.error().message);
        return 1;
    }
    // A schedule that is being fired counts as pending until its series runs.
    while (schedule.pending() || program.core->engine.State().Running) {
        if (stopRequested()) {
            // The schedule is cancelled first, so that it does not start a series after the engine
            // has been told to stop.
            schedule.cancel("アプリ終了");
            program.core->engine.Stop("アプリ終了");
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    program.core->engine.wait();
    program.core->actions.waitForTasks();
    // Joins the player's thread, whose callback reads the engine's state, before the program is
    // shut down.
    audioEvents.reset();
    const engineState state = program.core->engine.State();
    const bool connected = state.Connected;
    // Read before shutDown, so that it tells how the series left the call.
    const bool callUp = program.world->phoneLink->call().has_value();
    program.shutDown();
    out.print("sim: series ended: " + toJson(state).dump());
    out.print("sim: peak memory: " + std::to_string(peakMemoryMiB()) + " MiB");
    out.print(callUp ? "sim: a call is still up" : "sim: no call is up");
    // 1 stands for a series without a connection as well as for the failures to start above.
    return connected ? 0 : 1;
}

}  // namespace quorvane::sim
