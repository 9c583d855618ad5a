#pragma once

// The audio room: loopback capture feeding the detector (this monitor, the other rooms' way in),
// the device list, the mono mix, the capture clock and the loopback test-tone check. Of src/app
// it uses only util.

#include <chrono>
#include <concepts>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/audio/capture_clock.hpp"
#include "app/util/stop_signal.hpp"
#include "detect/config.hpp"
#include "detect/detector.hpp"
#include "platform/audio.hpp"

namespace quorvane {

// What the page and the engine see of the capture.
struct AudioInfo {
    std::string name;  // friendly name of the device in use, kept after capture ends
    bool ok = false;   // capturing (or about to) with a detector attached
    std::string err;   // text of the error that ended the last capture
};

// Captures the loopback of one output device on a thread of its own and feeds the detector it
// owns. The detector is reached only through With, under the monitor's mutex, which is always
// the innermost lock of the program.
class AudioMonitor {
  public:
    AudioMonitor(std::shared_ptr<AudioPort> audioPort, std::shared_ptr<CaptureClock> captureClock);
    ~AudioMonitor();
    AudioMonitor(const AudioMonitor&) = delete;
    AudioMonitor& operator=(const AudioMonitor&) = delete;

    // Stops any running capture, then starts a new one; returns before the device is open. An
    // empty deviceID means the default communications output device.
    void Start(std::string deviceID, detect::Config cfg);
    // Returns once the capture thread has released the device. Harmless when nothing runs.
    void Stop();
    [[nodiscard]] AudioInfo Info() const;

    // Calls fn with the detector under the mutex; false without calling when there is none.
    // fn must not call back into the monitor.
    template <std::invocable<detect::Detector&> F>
    bool With(F&& fn) {
        std::lock_guard lock(mu);
        if (!det) {
            return false;
        }
        std::invoke(std::forward<F>(fn), *det);
        return true;
    }

  private:
    using CaptureResult = std::expected<void, std::string>;

    [[nodiscard]] CaptureResult captureLoop(const std::string& deviceID, const StopSignal& stop);
    [[nodiscard]] CaptureResult capture(AudioDevice& device, const StopSignal& stop);
    void push(std::span<const float> samples);

    std::shared_ptr<AudioPort> port;
    std::shared_ptr<CaptureClock> clock;

    mutable std::mutex mu;
    std::unique_ptr<detect::Detector> det;
    detect::Config cfg;
    int rate = 0;
    std::string deviceID;
    std::string devName;
    std::shared_ptr<StopSignal> stopCh;
    // The capture thread; joining it is waiting for it to be done.
    std::thread doneCh;
    std::string err;
    bool running = false;
};

[[nodiscard]] std::unique_ptr<AudioMonitor> newAudioMonitor(
    std::shared_ptr<AudioPort> port, std::shared_ptr<CaptureClock> clock = steadyCaptureClock());

}  // namespace quorvane
