#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audio.hpp"

namespace quorvane {

// One output device as the user picks it. ID is stored in the settings and compared byte for
// byte when capture opens the device again.
struct audioDevice {
    std::string ID;
    std::string Name;

    friend bool operator==(const audioDevice&, const audioDevice&) = default;
};

void to_json(nlohmann::json& j, const audioDevice& device);

// The friendly name, or "(不明なデバイス)" when it cannot be read.
[[nodiscard]] std::string deviceName(AudioDevice& device);

// The output device that a capture of deviceID uses: the active render endpoint with that id, or
// the default communications render endpoint when deviceID is empty. Endpoints passed over are
// released on the way. The error is the sentence shown to the user.
[[nodiscard]] std::expected<std::unique_ptr<AudioDevice>, std::string> openOutputDevice(
    AudioDeviceEnumerator& enumerator, const std::string& deviceID);

// The active render endpoints in the system's order, enumerated on the calling thread. Only a
// failure to create the enumerator or to enumerate is an error; an empty list is not.
[[nodiscard]] AudioResult<std::vector<audioDevice>> listRenderDevicesSync(AudioPort& port);

// The same on a fresh thread of its own, so that the caller's apartment is never touched.
[[nodiscard]] AudioResult<std::vector<audioDevice>> listRenderDevices(AudioPort& port);

}  // namespace quorvane
