/*
 * Finds and lists the active output devices through the audio port. openOutputDevice turns a
 * stored id into an open device, with the default communications device for an empty id, and its
 * errors are sentences for the user. listRenderDevices runs listRenderDevicesSync on a short-lived
 * thread and waits for it.
 */
#include "app/audio/audio_devices.hpp"

#include <thread>

namespace quorvane {

void to_json(nlohmann::json& j, const audioDevice& device) {
    j = nlohmann::json{{"id", device.ID}, {"name", device.Name}};
}

std::string deviceName(AudioDevice& device) {
    return device.friendlyName().value_or("(不明なデバイス)");
}

namespace {

// The requested endpoint among the active render endpoints; the others are released as the
// search passes them, the list when the search ends.
AudioResult<std::unique_ptr<AudioDevice>> findRenderDevice(AudioDeviceEnumerator& enumerator,
                                                           const std::string& deviceID) {
    auto list = enumerator.activeRenderDevices();
    if (!list) {
        return std::unexpected(list.error());
    }
    const std::size_t count = (*list)->count();
    for (std::size_t i = 0; i < count; ++i) {
        auto device = (*list)->item(i);
        // An endpoint that cannot be read is passed over, so it does not end the search for the
        // others.
        if (device && device->id() == deviceID) {
            return device;
        }
    }
    // A null pointer as a successful result means that the list was read but holds no such id.
    // openOutputDevice relies on this to tell a missing device from a failed enumeration.
    return std::unique_ptr<AudioDevice>{};
}

}  // namespace

std::expected<std::unique_ptr<AudioDevice>, std::string> openOutputDevice(
    AudioDeviceEnumerator& enumerator, const std::string& deviceID) {
    if (deviceID.empty()) {
        auto fallback = enumerator.defaultCommunicationsRender();
        if (!fallback) {
            return std::unexpected("既定の出力デバイスが見つかりません: " +
                                   fallback.error().message);
        }
        return std::move(*fallback);
    }
    auto found = findRenderDevice(enumerator, deviceID);
    if (!found) {
        return std::unexpected(found.error().message);
    }
    if (!*found) {
        return std::unexpected(
            std::string("選択した出力デバイスが見つかりません（接続を確認してください）"));
    }
    return std::move(*found);
}

AudioResult<std::vector<audioDevice>> listRenderDevicesSync(AudioPort& port) {
    // Declared first so that it is destroyed last, after the enumerator, the list and the devices
    // obtained inside the apartment.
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
    // The join comes before the captured references are used again, so the result is complete when
    // it is moved out. The optional is empty until the thread builds the result in it.
    std::jthread([&] { result.emplace(listRenderDevicesSync(port)); }).join();
    return std::move(*result);
}

}  // namespace quorvane
