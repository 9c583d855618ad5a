#pragma once

#include <memory>

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "platform/audio.hpp"

namespace quorvane {

// The audio port on the MMDevice API and WASAPI: render endpoints, captured in shared-mode
// loopback.
[[nodiscard]] std::shared_ptr<AudioPort> makeWasapiAudioPort();

// One endpoint as the port sees it. The port passes AUDCLNT_STREAMFLAGS_LOOPBACK for render
// endpoints; other flags are for endpoints that are captured directly.
[[nodiscard]] std::unique_ptr<AudioDevice> wasapiDevice(Microsoft::WRL::ComPtr<IMMDevice> device,
                                                        DWORD streamFlags);

}  // namespace quorvane
