#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

// The audio port: output endpoints, their loopback capture stream and a render stream into them.
// Each object owns one system resource and releases it when destroyed, so that callers release in
// reverse order of acquisition simply by scope. Every object is used only on the thread that opened
// the apartment it was made in.

namespace quorvane {

// A failed system call; message is the system's own text for it.
struct AudioError {
    std::string message;
};

template <class T>
using AudioResult = std::expected<T, AudioError>;

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// The part of the device's mix format that the capture reads.
struct MixFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint16_t bitsPerSample = 0;
};

inline constexpr std::uint32_t kPacketSilent = 0x2;

// One captured packet: frames interleaved by channel, in the mix format. The data stays valid
// until the packet is released.
struct CapturePacket {
    const std::byte* data = nullptr;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
};

class AudioCaptureClient {
  public:
    virtual ~AudioCaptureClient() = default;
    // Frames in the next packet; 0 when none is waiting.
    [[nodiscard]] virtual AudioResult<std::uint32_t> nextPacketSize() = 0;
    [[nodiscard]] virtual AudioResult<CapturePacket> getBuffer() = 0;
    virtual void releaseBuffer(std::uint32_t frames) = 0;
};

// The render buffer of a shared-mode stream. Frames written play after those written before;
// once all have played the device plays silence until more come.
class AudioRenderClient {
  public:
    virtual ~AudioRenderClient() = default;
    // Frames that may be written now: the buffer's size less the frames written and not yet
    // played. Before the stream starts, nothing has played, so the first answer is the size.
    [[nodiscard]] virtual AudioResult<std::uint32_t> freeFrames() = 0;
    // Writes whole frames of float samples in [-1, 1], interleaved by channel (as many as the
    // mix format has), converted to the mix format; at most freeFrames() frames at a time.
    [[nodiscard]] virtual AudioResult<void> write(std::span<const float> interleaved) = 0;
};

// A started stream; destroying it stops the stream.
class AudioStream {
  public:
    virtual ~AudioStream() = default;
};

// An audio client on one endpoint. It keeps the mix format it read until it is destroyed, and
// frees it before releasing the client itself.
class AudioClient {
  public:
    virtual ~AudioClient() = default;
    [[nodiscard]] virtual AudioResult<MixFormat> mixFormat() = 0;
    // Shared mode, loopback, 200 ms buffer, the mix format as read by mixFormat().
    [[nodiscard]] virtual AudioResult<void> initializeLoopback() = 0;
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioCaptureClient>> captureClient() = 0;
    // Shared mode, rendering, 200 ms buffer, the mix format as read by mixFormat(). A client is
    // initialised once, for loopback or for rendering.
    [[nodiscard]] virtual AudioResult<void> initializeRender() = 0;
    // Float32, PCM16 and PCM32 mix formats (plain or extensible); others fail here.
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioRenderClient>> renderClient() = 0;
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioStream>> start() = 0;
};

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    // The endpoint id string; empty when it cannot be read.
    [[nodiscard]] virtual std::string id() = 0;
    // The friendly name in UTF-8, or none when the property store cannot be read.
    [[nodiscard]] virtual std::optional<std::string> friendlyName() = 0;
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioClient>> activateClient() = 0;
};

// The active render endpoints at the time of enumeration, in the system's order.
class AudioDeviceList {
  public:
    virtual ~AudioDeviceList() = default;
    // 0 when the count cannot be read.
    [[nodiscard]] virtual std::size_t count() = 0;
    // None when that item cannot be had.
    [[nodiscard]] virtual std::unique_ptr<AudioDevice> item(std::size_t index) = 0;
};

// A registration for device-change notices; unregistered when destroyed.
class AudioChangeWatch {
  public:
    virtual ~AudioChangeWatch() = default;
};

class AudioDeviceEnumerator {
  public:
    virtual ~AudioDeviceEnumerator() = default;
    // Calls `changed` (on a thread of the system's choosing, so it must only note the fact and
    // return) whenever the default communications output device moves to another endpoint, or
    // an output endpoint appears, disappears or changes state. None when the system cannot
    // tell; the capture then finds out by failing or by its periodic retry.
    [[nodiscard]] virtual std::unique_ptr<AudioChangeWatch> watchChanges(
        std::function<void()> changed) {
        (void)changed;
        return nullptr;
    }
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioDeviceList>> activeRenderDevices() = 0;
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioDevice>>
    defaultCommunicationsRender() = 0;
};

// The calling thread's membership in the system's object apartment; left when destroyed.
class AudioApartment {
  public:
    virtual ~AudioApartment() = default;
};

class AudioPort {
  public:
    virtual ~AudioPort() = default;
    // Enters a single-threaded apartment on the calling thread. Failure is not reported: the
    // next call fails anyway.
    [[nodiscard]] virtual std::unique_ptr<AudioApartment> enterApartment() = 0;
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioDeviceEnumerator>>
    createEnumerator() = 0;
};

}  // namespace quorvane
