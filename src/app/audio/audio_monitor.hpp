#pragma once

// The audio room: loopback capture feeding the detector (this monitor, the other rooms' way in),
// the device list, the mono mix, the capture clock and the loopback test-tone check. Of src/app
// it uses only util.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    std::string err;   // why the sound is not coming in right now; empty while it is
    // Counts the times the detector's stream started over: a device opened (again), or a gap
    // in the capture clock. Whatever the detector heard before such a start is gone.
    std::uint64_t stream = 0;
};

// Captures the loopback of one output device on a thread of its own and feeds the detector it
// owns. The detector is reached only through With, under the monitor's mutex, which is always
// the innermost lock of the program.
//
// A real PC moves its sound around: headsets come and go, the default device changes, the
// machine sleeps. The capture thread therefore runs until Stop whatever happens: with no device
// chosen it follows the default communications device, any failure resets the detector and the
// device is opened again every kRetryEvery until it works, and a long gap in its clock starts
// the detector over instead of feeding it hours of silence.
class AudioMonitor {
  public:
    // Receives one line for the log about what happened to the sound; called on the capture
    // thread, outside the monitor's mutex.
    using Notice = std::function<void(const std::string&)>;

    static constexpr auto kRetryEvery = std::chrono::milliseconds(1500);
    // The longest gap in the capture clock that is still filled with silence.
    static constexpr auto kLongestFill = std::chrono::seconds(3);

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
    // Where the monitor's log lines go; none by default.
    void setNotice(Notice notice);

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
    // How one opening of the device ended, short of an error.
    enum class Ended { Stopped, DefaultMoved };
    using CaptureResult = std::expected<Ended, std::string>;

    void run(const std::string& deviceID, const StopSignal& stop);
    [[nodiscard]] CaptureResult captureLoop(const std::string& deviceID, const StopSignal& stop);
    [[nodiscard]] CaptureResult capture(AudioDeviceEnumerator& enumerator, AudioDevice& device,
                                        bool followDefault, const StopSignal& stop);
    void push(std::span<const float> samples);
    void pushSilence(std::size_t samples);
    void startOver();
    void notify(const std::string& line);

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
    bool lost = false;  // the capture failed and is being opened again
    std::uint64_t streams = 0;
    Notice notice;
    std::vector<float> zeros;  // silence to push, reused; only the capture thread touches it
};

[[nodiscard]] std::unique_ptr<AudioMonitor> newAudioMonitor(
    std::shared_ptr<AudioPort> port, std::shared_ptr<CaptureClock> clock = steadyCaptureClock());

}  // namespace quorvane
