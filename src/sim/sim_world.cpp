/*
 * Assembles the simulated machine in dependency order: line sounds, sound devices, phone link,
 * audio port and desktop, then the relay and the launcher that needs its socket path. The parts
 * share one clock, and the first step that fails returns its message while what was built so far
 * is released. Helper sessions come later, made by the relay's callback from the hello it
 * receives.
 */
#include "sim/sim_world.hpp"

#include <system_error>

#include "sim/helper_session.hpp"

namespace quorvane::sim {

std::expected<std::unique_ptr<SimWorld>, std::string> SimWorld::create(SimWorldOptions options) {
    auto sounds = loadLineSounds(options.voiceDir);
    if (!sounds) {
        return std::unexpected(sounds.error());
    }
    auto world = std::make_unique<SimWorld>();
    world->clock = options.clock;
    world->captureClock = options.captureClock;
    world->speaker = std::make_shared<SimSoundDevice>(world->clock);
    world->headphones = std::make_shared<SimSoundDevice>(world->clock);
    world->phoneLink =
        std::make_shared<SimPhoneLink>(std::move(options.scenario), std::move(*sounds),
                                       world->speaker, world->clock, std::move(options.phoneLink));
    world->audio = std::make_shared<SimAudioPort>(std::vector<SimOutput>{
        {std::string(kSpeakerId), std::string(kSpeakerName), world->speaker},
        {std::string(kHeadphonesId), std::string(kHeadphonesName), world->headphones}});
    world->desktop = std::make_shared<SimDesktop>(world->phoneLink, world->clock);

    // Captures shared pointers rather than the world, so a session can still use the phone link,
    // the clock and the stop signal while the world is being destroyed.
    auto relay = RelayServer::start([phoneLink = world->phoneLink, clock = world->clock,
                                     closing = world->closing, delay = options.helperDelay,
                                     busy = options.busyWindows](const RelayHello& hello) {
        return std::make_unique<SimHelperSession>(
            phoneLink, hello.procName, hello.titlePart,
            [clock, closing](std::chrono::milliseconds ms) {
                (void)clock->sleep(ms, closing.get());
            },
            delay, busy);
    });
    if (!relay) {
        return std::unexpected(relay.error().message);
    }
    world->relay = std::move(*relay);

    std::filesystem::path program = options.simProgram;
    if (program.empty()) {
        std::error_code error;
        // This overload reports failure through error instead of throwing, so error must be
        // checked before the path is used.
        program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            return std::unexpected("cannot find this program's file: " + error.message());
        }
    }
    world->launcher = std::make_unique<SimProcessLauncher>(world->phoneLink, std::move(program),
                                                           world->relay->socketPath());
    return world;
}

}  // namespace quorvane::sim
