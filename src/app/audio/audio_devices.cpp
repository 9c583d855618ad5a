#include "app/audio/audio_devices.hpp"

#include <thread>

namespace quorvane {

void to_json(nlohmann::json& j, const audioDevice& device) {
    j = nlohmann::json{{"id", device.ID}, {"name", device.Name}};
}

std::string deviceName(AudioDevice& device) {
    return device.friendlyName().value_or("(不明なデバイス)");
}

AudioResult<std::vector<audioDevice>> listRenderDevicesSync(AudioPort& port) {
    const auto apartment = port.enterApartment();
    auto enumerator = port.createEnumerator();
    if (!enumerator) {
        return std::unexpected(enumerator.error());
    }
    auto list = (*enumerator)->activeRenderDevices();
    if (!list) {
        return std::unexpected(list.error());
    }
    std::vector<audioDevice> devices;
    const std::size_t count = (*list)->count();
    for (std::size_t i = 0; i < count; ++i) {
        const auto device = (*list)->item(i);
        if (!device) {
            continue;
        }
        devices.push_back({device->id(), deviceName(*device)});
    }
    return devices;
}

AudioResult<std::vector<audioDevice>> listRenderDevices(AudioPort& port) {
    std::optional<AudioResult<std::vector<audioDevice>>> result;
    std::jthread([&] { result.emplace(listRenderDevicesSync(port)); }).join();
    return std::move(*result);
}

}  // namespace quorvane
