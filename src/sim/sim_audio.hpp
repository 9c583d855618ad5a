#pragma once

#include <memory>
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
class SimAudioPort final : public AudioPort {
  public:
    explicit SimAudioPort(std::vector<SimOutput> outputs);

    std::unique_ptr<AudioApartment> enterApartment() override;
    AudioResult<std::unique_ptr<AudioDeviceEnumerator>> createEnumerator() override;

  private:
    std::vector<SimOutput> outputs_;
};

}  // namespace quorvane::sim
