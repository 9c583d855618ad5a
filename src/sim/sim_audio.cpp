#include "sim/sim_audio.hpp"

#include <algorithm>

namespace quorvane::sim {
namespace {

// Periods the shared-mode buffer holds: 200 ms.
constexpr std::int64_t kBufferPeriods = 20;

// Where the capture of one client has got to; shared by the client, its capture service and its
// stream, so that packets are read only while the stream runs.
struct CaptureCursor {
    std::mutex mu;
    bool started = false;
    std::int64_t next = 0;  // the first period not yet read
};

class SimCaptureClient final : public AudioCaptureClient {
  public:
    SimCaptureClient(std::shared_ptr<SimSoundDevice> device, std::shared_ptr<CaptureCursor> cursor)
        : device_(std::move(device)),
          cursor_(std::move(cursor)),
          buffer_(
              static_cast<std::size_t>(SimSoundDevice::kPeriodFrames * SimSoundDevice::kChannels)) {
    }

    AudioResult<std::uint32_t> nextPacketSize() override {
        std::lock_guard lock(cursor_->mu);
        return findPacket() ? static_cast<std::uint32_t>(SimSoundDevice::kPeriodFrames) : 0u;
    }

    AudioResult<CapturePacket> getBuffer() override {
        std::lock_guard lock(cursor_->mu);
        if (!findPacket()) {
            return CapturePacket{};
        }
        const bool silent =
            std::all_of(buffer_.begin(), buffer_.end(), [](float s) { return s == 0.0f; });
        return CapturePacket{.data = reinterpret_cast<const std::byte*>(buffer_.data()),
                             .frames = static_cast<std::uint32_t>(SimSoundDevice::kPeriodFrames),
                             .flags = silent ? kPacketSilent : 0u};
    }

    void releaseBuffer(std::uint32_t frames) override {
        std::lock_guard lock(cursor_->mu);
        if (mixed_ && frames > 0) {
            ++cursor_->next;
            mixed_ = false;
        }
    }

  private:
    // Moves the cursor to the next period that carries sound and mixes it into the buffer.
    bool findPacket() {
        if (!cursor_->started) {
            return false;
        }
        if (mixed_) {
            return true;
        }
        const std::int64_t done = device_->periodsDone();
        cursor_->next = std::max(cursor_->next, done - kBufferPeriods);
        while (cursor_->next < done) {
            if (device_->mixPeriod(cursor_->next, buffer_)) {
                mixed_ = true;
                return true;
            }
            ++cursor_->next;
        }
        return false;
    }

    std::shared_ptr<SimSoundDevice> device_;
    std::shared_ptr<CaptureCursor> cursor_;
    std::vector<float> buffer_;
    bool mixed_ = false;
};

// The render side of one client: frames written before the stream starts wait here; from the
// start on they go to the device's render stream.
struct RenderCursor {
    std::mutex mu;
    bool started = false;
    SimSoundDevice::StreamId stream = 0;
    std::vector<float> pending;
};

constexpr std::int64_t kRenderBufferFrames = kBufferPeriods * SimSoundDevice::kPeriodFrames;

class SimRenderClient final : public AudioRenderClient {
  public:
    SimRenderClient(std::shared_ptr<SimSoundDevice> device, std::shared_ptr<RenderCursor> cursor)
        : device_(std::move(device)), cursor_(std::move(cursor)) {}

    AudioResult<std::uint32_t> freeFrames() override {
        std::lock_guard lock(cursor_->mu);
        return static_cast<std::uint32_t>(kRenderBufferFrames - queued());
    }

    AudioResult<void> write(std::span<const float> interleaved) override {
        std::lock_guard lock(cursor_->mu);
        const auto frames =
            static_cast<std::int64_t>(interleaved.size()) / SimSoundDevice::kChannels;
        if (frames > kRenderBufferFrames - queued()) {
            return std::unexpected(AudioError{"AUDCLNT_E_BUFFER_TOO_LARGE (0x88890006)"});
        }
        const auto whole =
            interleaved.first(static_cast<std::size_t>(frames * SimSoundDevice::kChannels));
        if (cursor_->started) {
            device_->writeStream(cursor_->stream, whole);
        } else {
            cursor_->pending.insert(cursor_->pending.end(), whole.begin(), whole.end());
        }
        return {};
    }

  private:
    std::int64_t queued() const {
        if (cursor_->started) {
            return std::min(kRenderBufferFrames, device_->queuedFrames(cursor_->stream));
        }
        return static_cast<std::int64_t>(cursor_->pending.size()) / SimSoundDevice::kChannels;
    }

    std::shared_ptr<SimSoundDevice> device_;
    std::shared_ptr<RenderCursor> cursor_;
};

class SimRenderStream final : public AudioStream {
  public:
    SimRenderStream(std::shared_ptr<SimSoundDevice> device, std::shared_ptr<RenderCursor> cursor)
        : device_(std::move(device)), cursor_(std::move(cursor)) {}
    ~SimRenderStream() override {
        std::lock_guard lock(cursor_->mu);
        device_->closeStream(cursor_->stream);
        cursor_->started = false;
    }

  private:
    std::shared_ptr<SimSoundDevice> device_;
    std::shared_ptr<RenderCursor> cursor_;
};

class SimStream final : public AudioStream {
  public:
    explicit SimStream(std::shared_ptr<CaptureCursor> cursor) : cursor_(std::move(cursor)) {}
    ~SimStream() override {
        std::lock_guard lock(cursor_->mu);
        cursor_->started = false;
    }

  private:
    std::shared_ptr<CaptureCursor> cursor_;
};

class SimAudioClient final : public AudioClient {
  public:
    explicit SimAudioClient(std::shared_ptr<SimSoundDevice> device)
        : device_(std::move(device)),
          cursor_(std::make_shared<CaptureCursor>()),
          renderCursor_(std::make_shared<RenderCursor>()) {}

    AudioResult<MixFormat> mixFormat() override {
        return MixFormat{.formatTag = kWaveFormatIeeeFloat,
                         .channels = static_cast<std::uint16_t>(SimSoundDevice::kChannels),
                         .samplesPerSec = static_cast<std::uint32_t>(kLineRate),
                         .bitsPerSample = 32};
    }

    AudioResult<void> initializeLoopback() override { return initialize(Mode::Loopback); }

    AudioResult<std::unique_ptr<AudioCaptureClient>> captureClient() override {
        if (mode_ == Mode::None) {
            return std::unexpected(AudioError{"AUDCLNT_E_NOT_INITIALIZED (0x88890001)"});
        }
        if (mode_ != Mode::Loopback) {
            return std::unexpected(AudioError{"AUDCLNT_E_WRONG_ENDPOINT_TYPE (0x88890003)"});
        }
        return std::make_unique<SimCaptureClient>(device_, cursor_);
    }

    AudioResult<void> initializeRender() override { return initialize(Mode::Render); }

    AudioResult<std::unique_ptr<AudioRenderClient>> renderClient() override {
        if (mode_ == Mode::None) {
            return std::unexpected(AudioError{"AUDCLNT_E_NOT_INITIALIZED (0x88890001)"});
        }
        if (mode_ != Mode::Render) {
            return std::unexpected(AudioError{"AUDCLNT_E_WRONG_ENDPOINT_TYPE (0x88890003)"});
        }
        return std::make_unique<SimRenderClient>(device_, renderCursor_);
    }

    AudioResult<std::unique_ptr<AudioStream>> start() override {
        if (mode_ == Mode::None) {
            return std::unexpected(AudioError{"AUDCLNT_E_NOT_INITIALIZED (0x88890001)"});
        }
        if (mode_ == Mode::Render) {
            std::lock_guard lock(renderCursor_->mu);
            renderCursor_->stream = device_->openStream();
            device_->writeStream(renderCursor_->stream, renderCursor_->pending);
            renderCursor_->pending.clear();
            renderCursor_->started = true;
            return std::make_unique<SimRenderStream>(device_, renderCursor_);
        }
        {
            std::lock_guard lock(cursor_->mu);
            cursor_->started = true;
            cursor_->next = device_->periodsDone();
        }
        return std::make_unique<SimStream>(cursor_);
    }

  private:
    enum class Mode { None, Loopback, Render };

    AudioResult<void> initialize(Mode mode) {
        if (mode_ != Mode::None) {
            return std::unexpected(AudioError{"AUDCLNT_E_ALREADY_INITIALIZED (0x88890002)"});
        }
        mode_ = mode;
        return {};
    }

    std::shared_ptr<SimSoundDevice> device_;
    std::shared_ptr<CaptureCursor> cursor_;
    std::shared_ptr<RenderCursor> renderCursor_;
    Mode mode_ = Mode::None;
};

class SimDevice final : public AudioDevice {
  public:
    explicit SimDevice(SimOutput output) : output_(std::move(output)) {}

    std::string id() override { return output_.id; }
    std::optional<std::string> friendlyName() override { return output_.name; }
    AudioResult<std::unique_ptr<AudioClient>> activateClient() override {
        return std::make_unique<SimAudioClient>(output_.device);
    }

  private:
    SimOutput output_;
};

class SimDeviceList final : public AudioDeviceList {
  public:
    explicit SimDeviceList(std::vector<SimOutput> outputs) : outputs_(std::move(outputs)) {}

    std::size_t count() override { return outputs_.size(); }
    std::unique_ptr<AudioDevice> item(std::size_t index) override {
        if (index >= outputs_.size()) {
            return nullptr;
        }
        return std::make_unique<SimDevice>(outputs_[index]);
    }

  private:
    std::vector<SimOutput> outputs_;
};

class SimEnumerator final : public AudioDeviceEnumerator {
  public:
    explicit SimEnumerator(std::vector<SimOutput> outputs) : outputs_(std::move(outputs)) {}

    AudioResult<std::unique_ptr<AudioDeviceList>> activeRenderDevices() override {
        return std::make_unique<SimDeviceList>(outputs_);
    }
    AudioResult<std::unique_ptr<AudioDevice>> defaultCommunicationsRender() override {
        if (outputs_.empty()) {
            return std::unexpected(AudioError{"要素が見つかりません。 (0x80070490)"});
        }
        return std::make_unique<SimDevice>(outputs_.front());
    }

  private:
    std::vector<SimOutput> outputs_;
};

class SimApartment final : public AudioApartment {};

}  // namespace

SimAudioPort::SimAudioPort(std::vector<SimOutput> outputs) : outputs_(std::move(outputs)) {}

std::unique_ptr<AudioApartment> SimAudioPort::enterApartment() {
    return std::make_unique<SimApartment>();
}

AudioResult<std::unique_ptr<AudioDeviceEnumerator>> SimAudioPort::createEnumerator() {
    return std::make_unique<SimEnumerator>(outputs_);
}

}  // namespace quorvane::sim
