#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "sim/sound_device.hpp"

namespace quorvane::sim {

// One output endpoint of the simulated machine.
struct SimOutput {
    std::string id;
    std::string name;
    std::shared_ptr<SimSoundDevice> device;
};

// The audio port over simulated endpoints: 48000 Hz float stereo, loopback capture in 10 ms
// packets of what plays on the device, none while nothing plays, and at most 200 ms held back
// for a reader that falls behind. The first output is the default communications device.
// Rendering is shared mode in the same format with a 200 ms buffer: a started render stream
// plays into its SimSoundDevice, so that the loopback hears it mixed with what else plays there
// (and nothing when the device is deaf to its loopback, SimSoundDevice::setLoopbackSilent).
//
// The machine's sound can move as on a real PC: switchDefault and unplugDefault change which
// endpoint is the default and move the call's sound (what plays on the first output's device)
// there; a capture open on an unplugged endpoint fails as invalidated. Enumerators made by the
// port tell their change watches about either.
class SimAudioPort final : public AudioPort {
  public:
    explicit SimAudioPort(std::vector<SimOutput> outputs);

    std::unique_ptr<AudioApartment> enterApartment() override;
    AudioResult<std::unique_ptr<AudioDeviceEnumerator>> createEnumerator() override;

    // Another connected output becomes the default communications device and the call's sound
    // plays there from now on. Its name, or none when there is no other output.
    std::optional<std::string> switchDefault();
    // The default output disappears; the call's sound goes to the next output left, which
    // becomes the default. The unplugged output's name, or none when none was left to unplug.
    std::optional<std::string> unplugDefault();

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvane::sim
