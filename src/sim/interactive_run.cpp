/*
 * Runs the program on a simulated PC and returns its exit status. The data folder and settings are
 * prepared first, then the simulated world is built with its faults, and both go to runProgram
 * through one set of ports. Once the window has opened, a helper thread can schedule or start a
 * series by calling the same page functions as the browser. Status pushes come back through
 * PageWindow and tell when a series has run and ended, which can close the window. The callbacks
 * use this function's local variables by reference, so the helper thread is joined before they go.
 */
#include "sim/interactive_run.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/settings/config_file.hpp"
#include "app/shell/program.hpp"
#include "platform/local_web_host.hpp"
#include "platform/paths.hpp"
#include "sim/page_window.hpp"
#include "sim/scratch_folder.hpp"
#include "sim/audio_events.hpp"
#include "sim/jump_clock.hpp"
#include "sim/sim_world.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

// The refusal of a start while capture is still opening the device.
constexpr std::string_view kAudioNotReady = "音声を取得できません";
// Bounds the retries of goStart. The limit is looked at only after a refusal, so the last attempt
// may begin shortly after the 10 seconds are over.
constexpr auto kAudioWait = 10s;

}  // namespace

// A close asked for before there was a window is kept in requested_ and carried out here. Storing
// the window and reading the flag under one lock means a request from another thread is seen
// either here or in close(), and cannot fall between the two.
void WindowCloser::attach(std::shared_ptr<WebHost> window) {
    std::lock_guard lock(mu_);
    window_ = std::move(window);
    if (requested_) {
        window_->close();
    }
}

// Gives up this object's share of the window. A later close() only sets the flag.
void WindowCloser::detach() {
    std::lock_guard lock(mu_);
    window_.reset();
}

// requested_ is never reset, so one closer serves one run: a window attached after any close() is
// closed at once.
void WindowCloser::close() {
    std::lock_guard lock(mu_);
    requested_ = true;
    if (window_) {
        window_->close();
    }
}

int runInteractive(const InteractiveOptions& options, std::FILE* address, LinePrinter& events,
                   PressQueue& keys, WindowCloser& closer) {
    // Declared at this level because prepareDataFolder fills it by reference: what it holds must
    // last until the program has stopped using the folder.
    std::optional<ScratchFolder> scratch;
    const auto prepared = prepareDataFolder(options.data, scratch);
    if (!prepared) {
        events.print(prepared.error());
        return 1;
    }
    const std::filesystem::path& dataDir = *prepared;

    const std::filesystem::path configFile = dataDir / "config.json";
    // The settings are loaded, changed in one field and saved whole, so the others in the file are
    // carried over. This comes before runProgram so that the program starts with the new number.
    if (options.number) {
        AppConfig cfg = loadConfigFile(configFile).config;
        cfg.Number = *options.number;
        if (auto saved = saveConfigFile(cfg, configFile); !saved) {
            events.print("sim: " + saved.error().message);
            return 1;
        }
    }

    SimWorldOptions worldOptions;
    worldOptions.scenario = options.scenario;
    worldOptions.helperDelay = options.helperDelay;
    // One clock object goes to the world, its capture clock and the audio event player, so a jump
    // in time is seen by all of them alike.
    const auto clock = std::make_shared<JumpClock>();
    worldOptions.clock = clock;
    worldOptions.captureClock = clock->captureClock();
    auto created = SimWorld::create(std::move(worldOptions));
    if (!created) {
        events.print("sim: " + created.error());
        return 1;
    }
    SimWorld& world = **created;
    if (options.noPowerShell) {
        world.launcher->losePowerShell();
    }
    if (options.silentLoopback) {
        world.speaker->setLoopbackSilent(true);
    }
    world.phoneLink->setEventListener(
        [&events](const std::string& event) { events.print("sim: " + event); });

    std::shared_ptr<PageWindow> window;
    std::thread starter;
    // Set by the status listener and read through the audio event player's callback, hence atomic.
    std::atomic<bool> seriesSeen{false};
    // Statuses with no series running also come before the first start, so only a "not running"
    // that follows a "running" counts as the end. For false, false, true, true, false the window
    // closes at the fifth status.
    const auto closeWhenDone = [&](bool running) {
        if (running) {
            seriesSeen = true;
        } else if (seriesSeen && options.exitWhenDone) {
            closer.close();
        }
    };
    // Declared after seriesSeen, so it is destroyed first and its callback never reads a flag that
    // is gone.
    std::optional<AudioEventPlayer> audioEvents;
    if (!options.audioEvents.empty()) {
        audioEvents.emplace(
            options.audioEvents, world.audio, clock, [&] { return seriesSeen.load(); },
            [&events](const std::string& line) { events.print("sim: " + line); });
    }

    ProgramPorts ports{
        .desktop = *world.desktop,
        .audio = *world.audio,
        .launcher = *world.launcher,
        .clock = world.clock,
        .localClock = systemLocalClock(),
        .hotKeys = keys,
        .singleInstance = [] { return true; },
        // One simulated program a run: no other start to let in or bring forward.
        .releaseInstance = {},
        .showFirstInstance = {},
        .createWindow =
            [&](const WebHostOptions&) -> std::expected<std::shared_ptr<WebHost>, Error> {
            auto host = startLocalWebHost();
            if (!host) {
                events.print("sim: cannot serve the page: " + host.error().message);
                return std::unexpected(host.error());
            }
            // The typed pointer is kept beside the returned one because call() and
            // onSeriesRunning() belong to PageWindow and are not part of WebHost.
            window = std::make_shared<PageWindow>(std::move(*host));
            window->echoTo(std::make_shared<HeadlessPage>(events));
            return window;
        },
        .dataFolder = dataDir,
        .browserDataFolder = "",
        // The manual's source: the simulation has no installed PDF to open.
        .manual = pathFromUtf8(QUORVANE_SIM_MANUAL),
        // No dialog to ask: files the page saves go into the data folder.
        .chooseSavePath = [dataDir](const std::string& name)
            -> std::optional<std::filesystem::path> { return dataDir / pathFromUtf8(name); },
        .uiaEnvironment = {.dataDir = [dataDir] { return pathToUtf8(dataDir); },
                           .getEnv = [](std::string_view) { return std::string(); }},
        .ownProcess = "quorvane-sim",
        .windowHandle = [](WebHost&) { return noWindow; },
        .selfCheckReport = options.selfCheck.value_or(std::filesystem::path()),
        .windowOpened =
            [&](WebHost&) {
                // The listener also sets seriesSeen, which starts the time line of the audio
                // events, so it is needed for them even without exitWhenDone.
                if (options.exitWhenDone || !options.audioEvents.empty()) {
                    window->onSeriesRunning(closeWhenDone);
                }
                closer.attach(window);
                std::fprintf(address, "%s\n", window->host().address().c_str());
                // Standard output is usually buffered in blocks when it is a pipe; without the
                // flush a script waiting for the address might not get it while the program runs.
                std::fflush(address);
                if (options.at) {
                    // As the page's "予約する" button, from beside the window thread that serves
                    // the call; the page then shows the countdown.
                    starter = std::thread([&] {
                        const PageResult set =
                            window->call("goSchedule", nlohmann::json::array({*options.at}));
                        if (!set) {
                            events.print("sim: the series was not scheduled: " +
                                         set.error().message);
                            // No series ran, so no status will report its end; closeWhenDone would
                            // wait for ever and the window has to be closed here.
                            if (options.exitWhenDone) {
                                closer.close();
                            }
                        }
                    });
                    return;
                }
                if (!options.start) {
                    return;
                }
                // As the page's start button: the settings are saved already, so only the start.
                starter = std::thread([&] {
                    const auto deadline = std::chrono::steady_clock::now() + kAudioWait;
                    for (;;) {
                        const PageResult started = window->call("goStart");
                        if (started) {
                            return;  // the status pushes tell when it has ended
                        }
                        // Only the refusal that begins with kAudioNotReady is worth another try,
                        // made every 50 ms. Any other error is reported at once, as is this one
                        // after the deadline.
                        if (!started.error().message.starts_with(kAudioNotReady) ||
                            std::chrono::steady_clock::now() > deadline) {
                            events.print("sim: the series did not start: " +
                                         started.error().message);
                            if (options.exitWhenDone) {
                                closer.close();
                            }
                            return;
                        }
                        std::this_thread::sleep_for(50ms);
                    }
                });
            },
        .captureClock = world.captureClock,
    };
    const int status = runProgram(ports);
    closer.detach();
    // Destroying a std::thread that is still joinable ends the process, and the thread uses
    // window, closer and options by reference.
    if (starter.joinable()) {
        starter.join();
    }
    return status;
}

}  // namespace quorvane::sim
