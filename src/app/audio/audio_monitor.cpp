#include "app/audio/audio_monitor.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/audio/audio_devices.hpp"
#include "app/audio/mono_mix.hpp"
#include "app/util/printf_text.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr auto kTick = 10ms;
// Loopback delivers no packets while nothing plays; after this long without one the gap is
// filled with zeros so that the detector's frame clock keeps up with real time.
constexpr auto kSilenceFill = 40ms;

std::unexpected<std::string> fail(std::string_view prefix, const AudioError& error) {
    return std::unexpected(std::string(prefix) + error.message);
}

std::unexpected<std::string> fail(const AudioError& error) {
    return std::unexpected(error.message);
}

// Integer part of elapsed seconds × rate, without rounding through a float.
std::size_t samplesFor(std::chrono::nanoseconds elapsed, int rate) {
    return static_cast<std::size_t>(elapsed.count() * static_cast<std::int64_t>(rate) /
                                    std::chrono::nanoseconds(1s).count());
}

}  // namespace

AudioMonitor::AudioMonitor(std::shared_ptr<AudioPort> audioPort,
                           std::shared_ptr<CaptureClock> captureClock)
    : port(std::move(audioPort)), clock(std::move(captureClock)) {}

AudioMonitor::~AudioMonitor() {
    Stop();
}

std::unique_ptr<AudioMonitor> newAudioMonitor(std::shared_ptr<AudioPort> port,
                                              std::shared_ptr<CaptureClock> clock) {
    return std::make_unique<AudioMonitor>(std::move(port), std::move(clock));
}

void AudioMonitor::Start(std::string id, detect::Config config) {
    for (;;) {
        Stop();
        std::lock_guard lock(mu);
        if (doneCh.joinable()) {
            continue;  // another Start got in between: stop its thread too
        }
        deviceID = std::move(id);
        cfg = config;
        err.clear();
        stopCh = std::make_shared<StopSignal>();
        running = true;
        lost = false;
        doneCh = std::thread([this, id = deviceID, stop = stopCh] {
            run(id, *stop);
            std::lock_guard lock(mu);
            running = false;
        });
        return;
    }
}

void AudioMonitor::Stop() {
    std::shared_ptr<StopSignal> stop;
    std::thread done;
    {
        std::lock_guard lock(mu);
        stop = std::exchange(stopCh, nullptr);
        done = std::exchange(doneCh, std::thread{});
    }
    if (stop) {
        stop->fire();
    }
    if (done.joinable()) {
        done.join();
    }
}

AudioInfo AudioMonitor::Info() const {
    std::lock_guard lock(mu);
    return {devName, running && det != nullptr && !lost, err, streams};
}

void AudioMonitor::setNotice(Notice fn) {
    std::lock_guard lock(mu);
    notice = std::move(fn);
}

void AudioMonitor::notify(const std::string& line) {
    Notice fn;
    {
        std::lock_guard lock(mu);
        fn = notice;
    }
    if (fn) {
        fn(line);
    }
}

void AudioMonitor::push(std::span<const float> samples) {
    std::lock_guard lock(mu);
    if (det) {
        det->Push(samples);
    }
}

void AudioMonitor::pushSilence(std::size_t samples) {
    zeros.assign(samples, 0.0f);
    push(zeros);
}

void AudioMonitor::startOver() {
    std::lock_guard lock(mu);
    if (det) {
        det->Reset();
    }
    ++streams;
}

void AudioMonitor::run(const std::string& id, const StopSignal& stop) {
    // The failure last logged: a device that stays away is reported once, not every retry.
    std::string reported;
    for (;;) {
        auto ended = captureLoop(id, stop);
        if (ended && *ended == Ended::Stopped) {
            break;
        }
        {
            std::lock_guard lock(mu);
            lost = true;
            // What the detector heard belongs to a stream that is gone.
            if (det) {
                det->Reset();
            }
            if (!ended) {
                err = ended.error();
            }
        }
        if (ended) {
            reported.clear();
            notify("既定の出力デバイスが切り替わりました");
            continue;  // the new default is there now: no reason to wait
        }
        if (ended.error() != reported) {
            reported = ended.error();
            notify("音声を取り込めません: " + ended.error() + "（自動で取り込み直します）");
        }
        const auto retry = clock->startTicker(kRetryEvery);
        if (!retry->next(stop)) {
            break;
        }
    }
    std::lock_guard lock(mu);
    det.reset();
}

AudioMonitor::CaptureResult AudioMonitor::captureLoop(const std::string& id,
                                                      const StopSignal& stop) {
    // A std::thread is one system thread for its whole life, so the apartment stays with it.
    const auto apartment = port->enterApartment();
    auto enumerator = port->createEnumerator();
    if (!enumerator) {
        return fail("オーディオ初期化失敗: ", enumerator.error());
    }
    auto device = openOutputDevice(**enumerator, id);
    if (!device) {
        return std::unexpected(std::move(device.error()));
    }
    return capture(**enumerator, **device, id.empty(), stop);
}

AudioMonitor::CaptureResult AudioMonitor::capture(AudioDeviceEnumerator& enumerator,
                                                  AudioDevice& device, bool followDefault,
                                                  const StopSignal& stop) {
    // Set by the system's notice thread, read by this one on its next tick. Shared, so that a
    // notice still on its way after the watch is unregistered writes to live memory.
    const auto changed = std::make_shared<std::atomic<bool>>(false);
    const auto watch = enumerator.watchChanges([changed] { changed->store(true); });
    const std::string deviceId = device.id();
    const std::string name = deviceName(device);
    auto client = device.activateClient();
    if (!client) {
        return fail("オーディオクライアント取得失敗: ", client.error());
    }
    const auto format = (*client)->mixFormat();
    if (!format) {
        return fail(format.error());
    }
    const SampleLayout layout = sampleLayout(*format);
    if (auto initialized = (*client)->initializeLoopback(); !initialized) {
        return fail("ループバック初期化失敗: ", initialized.error());
    }
    auto captureClient = (*client)->captureClient();
    if (!captureClient) {
        return fail(captureClient.error());
    }
    const auto stream = (*client)->start();
    if (!stream) {
        return fail(stream.error());
    }
    const int mixRate = static_cast<int>(format->samplesPerSec);
    bool recovered = false;
    {
        std::lock_guard lock(mu);
        cfg.SampleRate = mixRate;
        rate = mixRate;
        det = std::make_unique<detect::Detector>(cfg);
        devName = name;
        recovered = lost;
        lost = false;
        err.clear();
        ++streams;
    }
    if (recovered) {
        notify("音声の取り込みを再開しました: " + name);
    }

    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(mixRate));
    auto lastData = clock->now();
    auto lastTick = lastData;
    const auto ticker = clock->startTicker(kTick);
    while (ticker->next(stop)) {
        const auto tickAt = clock->now();
        // Sleep, or a thread held up for seconds: filling that span with silence would feed the
        // detector hours of zeros at once, and the call it was hearing is long past anyway.
        if (tickAt - lastTick > kLongestFill) {
            startOver();
            lastData = tickAt;
            notify(printfText("音声の取り込みが %.0f 秒止まっていました（スリープなど）。判定を最初からやり直します",
                              std::chrono::duration<double>(tickAt - lastTick).count()));
        }
        lastTick = tickAt;
        if (followDefault && changed->exchange(false)) {
            auto now = enumerator.defaultCommunicationsRender();
            if (now && (*now)->id() != deviceId) {
                return Ended::DefaultMoved;
            }
        }
        bool tookPacket = false;
        for (;;) {
            const auto size = (*captureClient)->nextPacketSize();
            if (!size) {
                return fail("音声取得エラー: ", size.error());
            }
            if (*size == 0) {
                break;
            }
            const auto packet = (*captureClient)->getBuffer();
            if (!packet) {
                return fail("音声取得エラー: ", packet.error());
            }
            toMono(*packet, layout, samples);
            (*captureClient)->releaseBuffer(packet->frames);
            push(samples);
            tookPacket = true;
        }
        const auto now = clock->now();
        if (tookPacket) {
            lastData = now;
        } else if (now - lastData >= kSilenceFill) {
            pushSilence(samplesFor(std::min<std::chrono::nanoseconds>(now - lastData, kLongestFill),
                                   mixRate));
            lastData = now;
        }
    }
    return Ended::Stopped;
}

}  // namespace quorvane
