// The Windows audio port against Wine's PulseAudio back end, with a private PulseAudio daemon
// and a null sink started by the test set-up (tests/win/audio/pulse-sink), while a tone plays
// into the sink.
//
// Wine has no loopback capture: after Initialize with the loopback flag, GetService for the
// capture client fails with AUDCLNT_E_WRONG_ENDPOINT_TYPE. So the end-to-end capture below
// reads the sink's monitor source, a capture endpoint carrying the same audio; that one switch
// is made here, and everything else is the program's own port and monitor. The loopback tone
// check likewise renders into the sink through the program's port and hears it through the
// monitor source.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "app/audio/audio_devices.hpp"
#include "app/audio/audio_monitor.hpp"
#include "app/audio/loopback_tone_check.hpp"
#include "detect/config.hpp"
#include "win/wasapi_audio.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Microsoft::WRL::ComPtr;

// The variable in UTF-8: the narrow getenv would pass it through the ANSI code page.
std::string env(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size) - 1);
    return utf8;
}

std::string sinkName() {
    return env(L"QUORVANE_PULSE_SINK_DESCRIPTION");
}

// The sink's monitor source, as an endpoint captured directly (no loopback flag).
AudioResult<std::unique_ptr<AudioDevice>> monitorSource() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDeviceCollection> sources;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                IID_PPV_ARGS(&enumerator))) ||
        FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &sources))) {
        return std::unexpected(AudioError{"no capture endpoints"});
    }
    UINT count = 0;
    sources->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> source;
        if (FAILED(sources->Item(i, &source))) {
            continue;
        }
        auto device = wasapiDevice(source, 0);
        if (device->friendlyName() == "Monitor of " + sinkName()) {
            return device;
        }
    }
    return std::unexpected(AudioError{"no monitor source of the test sink"});
}

class MonitorSourceEnumerator final : public AudioDeviceEnumerator {
  public:
    explicit MonitorSourceEnumerator(std::unique_ptr<AudioDeviceEnumerator> real)
        : real_(std::move(real)) {}

    AudioResult<std::unique_ptr<AudioDeviceList>> activeRenderDevices() override {
        return real_->activeRenderDevices();
    }

    // The sink's monitor source, captured directly instead of through loopback.
    AudioResult<std::unique_ptr<AudioDevice>> defaultCommunicationsRender() override {
        return monitorSource();
    }

  private:
    std::unique_ptr<AudioDeviceEnumerator> real_;
};

// A client of the monitor source whose start returns only once the source delivers: Wine's
// capture of a monitor source starts about a second late (and then keeps up in real time),
// which Windows loopback does not; the tone check plays its tone right after the start.
class PromptCaptureClient final : public AudioClient {
  public:
    explicit PromptCaptureClient(std::unique_ptr<AudioClient> real) : real_(std::move(real)) {}

    AudioResult<MixFormat> mixFormat() override { return real_->mixFormat(); }
    AudioResult<void> initializeLoopback() override { return real_->initializeLoopback(); }
    AudioResult<std::unique_ptr<AudioCaptureClient>> captureClient() override {
        return real_->captureClient();
    }
    AudioResult<void> initializeRender() override { return real_->initializeRender(); }
    AudioResult<std::unique_ptr<AudioRenderClient>> renderClient() override {
        return real_->renderClient();
    }
    AudioResult<std::unique_ptr<AudioStream>> start() override {
        auto stream = real_->start();
        auto probe = real_->captureClient();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (stream && probe && std::chrono::steady_clock::now() < deadline) {
            const auto size = (*probe)->nextPacketSize();
            if (!size || *size > 0) {
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        return stream;
    }

  private:
    std::unique_ptr<AudioClient> real_;
};

// The test sink as the tone check uses it: the first client activated captures the monitor
// source (in place of the sink's loopback), the later ones are the sink's own, for rendering.
// That is the order in which the check opens its loopback and its render client.
class SinkWithMonitorDevice final : public AudioDevice {
  public:
    SinkWithMonitorDevice(std::unique_ptr<AudioDevice> sink, std::unique_ptr<AudioDevice> monitor)
        : sink_(std::move(sink)), monitor_(std::move(monitor)) {}

    std::string id() override { return sink_->id(); }
    std::optional<std::string> friendlyName() override { return sink_->friendlyName(); }
    AudioResult<std::unique_ptr<AudioClient>> activateClient() override {
        if (std::exchange(activated_, true)) {
            return sink_->activateClient();
        }
        auto monitor = monitor_->activateClient();
        if (!monitor) {
            return std::unexpected(monitor.error());
        }
        return std::make_unique<PromptCaptureClient>(std::move(*monitor));
    }

  private:
    std::unique_ptr<AudioDevice> sink_;
    std::unique_ptr<AudioDevice> monitor_;
    bool activated_ = false;
};

class SinkWithMonitorEnumerator final : public AudioDeviceEnumerator {
  public:
    explicit SinkWithMonitorEnumerator(std::unique_ptr<AudioDeviceEnumerator> real)
        : real_(std::move(real)) {}

    AudioResult<std::unique_ptr<AudioDeviceList>> activeRenderDevices() override {
        return real_->activeRenderDevices();
    }

    AudioResult<std::unique_ptr<AudioDevice>> defaultCommunicationsRender() override {
        auto list = real_->activeRenderDevices();
        if (!list) {
            return std::unexpected(list.error());
        }
        std::unique_ptr<AudioDevice> sink;
        for (std::size_t i = 0; i < (*list)->count() && !sink; ++i) {
            auto device = (*list)->item(i);
            if (device && device->friendlyName() == sinkName()) {
                sink = std::move(device);
            }
        }
        if (!sink) {
            return std::unexpected(AudioError{"the test sink is not listed"});
        }
        auto monitor = monitorSource();
        if (!monitor) {
            return std::unexpected(monitor.error());
        }
        return std::make_unique<SinkWithMonitorDevice>(std::move(sink), std::move(*monitor));
    }

  private:
    std::unique_ptr<AudioDeviceEnumerator> real_;
};

// The program's port with the default device replaced by one of the above.
template <class Enumerator>
class TestSinkPort final : public AudioPort {
  public:
    std::unique_ptr<AudioApartment> enterApartment() override { return real_->enterApartment(); }

    AudioResult<std::unique_ptr<AudioDeviceEnumerator>> createEnumerator() override {
        auto real = real_->createEnumerator();
        if (!real) {
            return std::unexpected(real.error());
        }
        return std::make_unique<Enumerator>(std::move(*real));
    }

  private:
    std::shared_ptr<AudioPort> real_ = makeWasapiAudioPort();
};

using MonitorSourcePort = TestSinkPort<MonitorSourceEnumerator>;
using SinkWithMonitorPort = TestSinkPort<SinkWithMonitorEnumerator>;

// Polls the detector until `done` holds for its status or the capture has ended.
template <class Done>
void waitFor(AudioMonitor& monitor, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        bool reached = false;
        monitor.With([&](detect::Detector& det) { reached = done(det.status()); });
        if (reached || !monitor.Info().err.empty()) {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

class WasapiPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(sinkName().empty()) << "the PulseAudio set-up did not run";
    }
};

TEST_F(WasapiPulse, ListsTheNullSinkWithItsFriendlyName) {
    auto port = makeWasapiAudioPort();
    const auto devices = listRenderDevices(*port);

    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    const auto sink = std::ranges::find(*devices, sinkName(), &audioDevice::Name);
    ASSERT_NE(sink, devices->end()) << "listed: " << nlohmann::json(*devices).dump();
    EXPECT_FALSE(sink->ID.empty());
}

TEST_F(WasapiPulse, TheListedIdSelectsThatEndpointAgain) {
    auto port = makeWasapiAudioPort();
    const auto devices = listRenderDevices(*port);
    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    const auto sink = std::ranges::find(*devices, sinkName(), &audioDevice::Name);
    ASSERT_NE(sink, devices->end());

    auto monitor = newAudioMonitor(port);
    monitor->Start(sink->ID, detect::DefaultConfig());
    monitor->Stop();  // the capture fails before it would look at the stop signal

    // The endpoint was found, activated and initialised for loopback; Wine then refuses the
    // capture client (AUDCLNT_E_WRONG_ENDPOINT_TYPE), which is as far as loopback gets here.
    const AudioInfo info = monitor->Info();
    EXPECT_FALSE(info.ok);
    EXPECT_NE(info.err.find("0x88890003"), std::string::npos) << info.err;
}

TEST_F(WasapiPulse, TheMonitorHearsTheToneThroughTheWindowsPath) {
    auto monitor = newAudioMonitor(std::make_shared<MonitorSourcePort>());
    monitor->Start("", detect::DefaultConfig());
    // The source delivers about a second of silence before the tone comes through.
    const auto toneLabel = detect::kindLabel(detect::FrameKind::Tone);
    double toneSeenAt = -1;
    waitFor(*monitor, [&](const detect::Status& s) {
        toneSeenAt = s.ElapsedSec;
        return s.Kind == toneLabel;
    });
    // Half a second further on, the newest frame lies wholly within the tone.
    waitFor(*monitor, [&](const detect::Status& s) { return s.ElapsedSec >= toneSeenAt + 0.5; });

    const AudioInfo info = monitor->Info();
    ASSERT_TRUE(info.ok) << info.err;
    EXPECT_EQ(info.name, "Monitor of " + sinkName());
    detect::Status status;
    int rate = 0;
    int fftN = 0;
    ASSERT_TRUE(monitor->With([&](detect::Detector& det) {
        status = det.status();
        rate = det.config().SampleRate;
        fftN = det.fftN();
    }));
    EXPECT_EQ(status.Kind, toneLabel);
    ASSERT_GT(rate, 0);
    // The centre of the peak bin is within half a bin of the tone.
    const double toneHz = std::stod(env(L"QUORVANE_PULSE_TONE_HZ"));
    EXPECT_LE(std::abs(status.PeakHz - toneHz), 0.5 * rate / fftN) << status.PeakHz;
    // A sine of amplitude 0.5 on both channels: −9 dBFS after averaging them.
    EXPECT_NEAR(status.LevelDB, -9.03, 0.5);

    monitor->Stop();
    EXPECT_FALSE(monitor->With([](detect::Detector&) {}));
    EXPECT_TRUE(monitor->Info().err.empty()) << monitor->Info().err;
}

TEST_F(WasapiPulse, TheToneCheckHearsItsToneOverTheOtherTone) {
    SinkWithMonitorPort port;
    const ToneCheckResult result = checkLoopbackTone(port, "");

    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.deviceName, sinkName());
    EXPECT_TRUE(result.heard) << result.measuredHz << " Hz, " << result.levelDbfs << " dB";
    EXPECT_NEAR(result.measuredHz, kToneCheckHz, 2.0);
    EXPECT_NEAR(result.levelDbfs, kToneCheckLevelDb, 1.5);
}

TEST_F(WasapiPulse, TheToneCheckOfTheSinkItselfStopsAtWinesMissingLoopback) {
    auto port = makeWasapiAudioPort();
    const auto devices = listRenderDevices(*port);
    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    const auto sink = std::ranges::find(*devices, sinkName(), &audioDevice::Name);
    ASSERT_NE(sink, devices->end());

    const ToneCheckResult result = checkLoopbackTone(*port, sink->ID);
    EXPECT_FALSE(result.heard);
    EXPECT_EQ(result.deviceName, sinkName());
    // AUDCLNT_E_WRONG_ENDPOINT_TYPE for the loopback's capture client, as for the monitor.
    EXPECT_NE(result.error.find("0x88890003"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace quorvane
