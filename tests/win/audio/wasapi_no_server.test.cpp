// The Windows audio port under Wine with no sound server (tests/win/audio/with-pulse none):
// the system enumerates no output endpoint and has no default one.

#include <gtest/gtest.h>

#include "app/audio/audio_devices.hpp"
#include "app/audio/audio_monitor.hpp"
#include "app/audio/loopback_tone_check.hpp"
#include "detect/config.hpp"
#include "win/wasapi_audio.hpp"

namespace quorvane {
namespace {

TEST(WasapiWithoutSoundServer, ListsNoDeviceAndReportsNoError) {
    auto port = makeWasapiAudioPort();
    const auto devices = listRenderDevices(*port);
    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    EXPECT_EQ(nlohmann::json(*devices).dump(), "[]");
}

// Starts a capture and stops it: Stop lets the first try run to its failure and ends the retries.
AudioInfo captureOnce(const std::string& id) {
    auto monitor = newAudioMonitor(makeWasapiAudioPort());
    monitor->Start(id, detect::DefaultConfig());
    monitor->Stop();
    EXPECT_FALSE(monitor->With([](detect::Detector&) {}));
    return monitor->Info();
}

TEST(WasapiWithoutSoundServer, CaptureOfTheDefaultDeviceEndsWithTheSystemsReason) {
    const AudioInfo info = captureOnce("");
    EXPECT_FALSE(info.ok);
    EXPECT_TRUE(info.err.starts_with("既定の出力デバイスが見つかりません: ")) << info.err;
    EXPECT_NE(info.err.find("(0x80070490)"), std::string::npos) << info.err;
}

TEST(WasapiWithoutSoundServer, CaptureOfAStoredDeviceEndsWithNotFound) {
    const AudioInfo info = captureOnce("{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.err, "選択した出力デバイスが見つかりません（接続を確認してください）");
}

TEST(WasapiWithoutSoundServer, TheToneCheckReportsTheMissingDevice) {
    auto port = makeWasapiAudioPort();
    const ToneCheckResult result = checkLoopbackTone(*port, "");
    EXPECT_FALSE(result.heard);
    EXPECT_EQ(result.measuredHz, 0.0);
    EXPECT_TRUE(result.deviceName.empty());
    EXPECT_TRUE(result.error.starts_with("既定の出力デバイスが見つかりません: ")) << result.error;
    EXPECT_NE(result.error.find("(0x80070490)"), std::string::npos) << result.error;
}

TEST(WasapiWithoutSoundServer, TheToneCheckOfAStoredDeviceReportsNotFound) {
    auto port = makeWasapiAudioPort();
    const ToneCheckResult result =
        checkLoopbackTone(*port, "{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(result.heard);
    EXPECT_EQ(result.error, "選択した出力デバイスが見つかりません（接続を確認してください）");
}

}  // namespace
}  // namespace quorvane
