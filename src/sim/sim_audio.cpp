/*
 * Simulates the machine's sound outputs behind the audio port. The port, its enumerators, devices
 * and loopback clients share one table of endpoints and name an endpoint by its index there, so a
 * switch or unplug shows up in objects already handed out. Control runs from enumerator to device
 * to client; a client is initialized once, for loopback or for render, and then gives out a
 * service and a stream that share a cursor. Captured sound is mixed period by period from the
 * device the endpoint hears at that moment, while rendered frames go to the device the client took
 * when it was made. Where locks nest, the cursor's mutex is taken before the table's.
 */
#include "sim/sim_audio.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

namespace quorvane::sim {

// The machine's outputs as they are now, shared by the port and everything it hands out.
struct SimAudioPort::Shared {
    struct Endpoint {
        SimOutput output;
        bool present = true;
    };

    // Guards all the fields below. It is not recursive, so code that holds it must not call
    // device(), present(), output() or announce(), which lock it themselves.
    std::mutex mu;
    // Filled by the port's constructor and never shortened or reordered afterwards, since devices
    // and clients keep indices into it. An unplugged endpoint stays in its place with `present`
    // false.
    std::vector<Endpoint> endpoints;
    std::size_t defaultIndex = 0;
    // Ids only count up, so a watch that goes away late cannot erase the entry of a newer one.
    std::uint64_t nextWatch = 1;
    std::map<std::uint64_t, std::function<void()>> watches;

    // Hands out a shared pointer rather than a reference, so the caller can go on using the device
    // after the lock is released, even when a switch exchanges it meanwhile. The index is not
    // checked here.
    std::shared_ptr<SimSoundDevice> device(std::size_t index) {
        std::lock_guard lock(mu);
        return endpoints[index].output.device;
    }
    bool present(std::size_t index) {
        std::lock_guard lock(mu);
        return endpoints[index].present;
    }
    SimOutput output(std::size_t index) {
        std::lock_guard lock(mu);
        return endpoints[index].output;
    }

    // Called without the lock: a watch may call back into the port.
    void announce() {
        // The functions are copied because a watch may be added or destroyed during the calls,
        // which changes the map and needs the lock.
        std::vector<std::function<void()>> toCall;
        {
            std::lock_guard lock(mu);
            for (const auto& [id, fn] : watches) {
                toCall.push_back(fn);
            }
        }
        for (const auto& fn : toCall) {
            fn();
        }
    }

    // The next present endpoint after the default, which takes over the call's sound: the two
    // endpoints exchange the devices they hear. Under the lock.
    std::optional<std::size_t> moveDefaultLocked() {
        // Starts one past the default and wraps round: with three endpoints and default 2 it tries
        // 0, then 1. The default itself is never tried, so one endpoint, or none, gives no result
        // and leaves everything as it was.
        for (std::size_t step = 1; step < endpoints.size(); ++step) {
            const std::size_t next = (defaultIndex + step) % endpoints.size();
            if (endpoints[next].present) {
                // Only the devices change places; id, name and presence stay with the endpoint.
                // With A hearing the call and B hearing nothing, B hears the call afterwards and A
                // hears what B heard.
                std::swap(endpoints[next].output.device, endpoints[defaultIndex].output.device);
                defaultIndex = next;
                return next;
            }
        }
        return std::nullopt;
    }
};

namespace {

using Shared = SimAudioPort::Shared;

// The answer on an unplugged endpoint when a client is activated, a loopback started or a packet
// asked for.
const AudioError kInvalidated{"AUDCLNT_E_DEVICE_INVALIDATED (0x88890004)"};

// Periods the shared-mode buffer holds: 200 ms.
constexpr std::int64_t kBufferPeriods = 20;

// Where the capture of one client has got to; shared by the client, its capture service and its
// stream, so that packets are read only while the stream runs.
struct CaptureCursor {
    // Held for the whole search and mix of a packet, so a stream that ends on another thread waits
    // for the packet to be finished.
    std::mutex mu;
    bool started = false;
    std::int64_t next = 0;  // the first period not yet read
};

// Hears whatever device its endpoint hears now, so that the call's sound moving away from the
// endpoint leaves its capture silent, as on a real PC.
class SimCaptureClient final : public AudioCaptureClient {
  public:
    SimCaptureClient(std::shared_ptr<Shared> shared, std::size_t endpoint,
                     std::shared_ptr<CaptureCursor> cursor)
        : shared_(std::move(shared)),
          endpoint_(endpoint),
          cursor_(std::move(cursor)),
          buffer_(
              static_cast<std::size_t>(SimSoundDevice::kPeriodFrames * SimSoundDevice::kChannels)) {
    }

    // Looks for a packet and already mixes it, so that the getBuffer that follows returns this
    // same packet. Zero means that nothing is waiting, which is not an error.
    AudioResult<std::uint32_t> nextPacketSize() override {
        if (!shared_->present(endpoint_)) {
            return std::unexpected(kInvalidated);
        }
        std::lock_guard lock(cursor_->mu);
        return findPacket() ? static_cast<std::uint32_t>(SimSoundDevice::kPeriodFrames) : 0u;
    }

    // The data points into this client's own buffer and is good until the packet is released and
    // the next one is mixed over it. With nothing to read the packet is empty, with no error.
    AudioResult<CapturePacket> getBuffer() override {
        if (!shared_->present(endpoint_)) {
            return std::unexpected(kInvalidated);
        }
        std::lock_guard lock(cursor_->mu);
        if (!findPacket()) {
            return CapturePacket{};
        }
        // A period can count as carrying sound and still hold nothing but zeros, for instance when
        // sounds cancel out. It is delivered as a full packet with the silent flag set.
        const bool silent =
            std::all_of(buffer_.begin(), buffer_.end(), [](float s) { return s == 0.0f; });
        return CapturePacket{.data = reinterpret_cast<const std::byte*>(buffer_.data()),
                             .frames = static_cast<std::uint32_t>(SimSoundDevice::kPeriodFrames),
                             .flags = silent ? kPacketSilent : 0u};
    }

    // Only this moves past a packet that was found. Releasing 0 frames keeps it, and the next
    // getBuffer returns it again; any other number drops the whole period, as packets are not
    // split.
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
        // The packet found earlier has not been released yet; searching again would mix over data
        // the reader may still be using.
        if (mixed_) {
            return true;
        }
        // Asked for anew at each search, because a switch or unplug may have given the endpoint
        // another device since the last packet.
        const auto device = shared_->device(endpoint_);
        const std::int64_t done = device->periodsDone();
        // A reader that fell behind loses the oldest periods. With 40 periods done and the cursor
        // at 5 it jumps to 20, so 5 to 19 are gone and 20 to 39 can still be read. With 8 done the
        // limit is -12 and the cursor stays at 5.
        cursor_->next = std::max(cursor_->next, done - kBufferPeriods);
        while (cursor_->next < done) {
            if (device->mixPeriod(cursor_->next, buffer_)) {
                mixed_ = true;
                return true;
            }
            // Periods without sound are passed over for good, so a quiet stretch yields no packets
            // instead of packets of zeros.
            ++cursor_->next;
        }
        return false;
    }

    std::shared_ptr<Shared> shared_;
    std::size_t endpoint_;
    std::shared_ptr<CaptureCursor> cursor_;
    std::vector<float> buffer_;
    // True while the buffer holds the period at the cursor, from the moment it is found until it
    // is released.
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

// Counted in frames, not samples: 20 periods of 10 ms at 48000 Hz make 9600 frames.
constexpr std::int64_t kRenderBufferFrames = kBufferPeriods * SimSoundDevice::kPeriodFrames;

// Writes into the device's stream once that is open and into the cursor's waiting list before, so
// a caller can fill the buffer ahead of the start.
class SimRenderClient final : public AudioRenderClient {
  public:
    SimRenderClient(std::shared_ptr<SimSoundDevice> device, std::shared_ptr<RenderCursor> cursor)
        : device_(std::move(device)), cursor_(std::move(cursor)) {}

    AudioResult<std::uint32_t> freeFrames() override {
        std::lock_guard lock(cursor_->mu);
        return static_cast<std::uint32_t>(kRenderBufferFrames - queued());
    }

    // Takes all the frames or none: with 9000 of 9600 frames queued, a write of 700 is refused
    // whole and one of 600 fills the buffer.
    AudioResult<void> write(std::span<const float> interleaved) override {
        std::lock_guard lock(cursor_->mu);
        const auto frames =
            static_cast<std::int64_t>(interleaved.size()) / SimSoundDevice::kChannels;
        if (frames > kRenderBufferFrames - queued()) {
            return std::unexpected(AudioError{"AUDCLNT_E_BUFFER_TOO_LARGE (0x88890006)"});
        }
        // Samples beyond the last complete frame are dropped: five stereo samples make two frames,
        // so four are written. A partial frame would shift the channels of all that follows.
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
    // Frames not yet played, never more than the buffer holds, so the subtraction in freeFrames
    // cannot go below zero and wrap when made unsigned. Called with the cursor's mutex held.
    std::int64_t queued() const {
        if (cursor_->started) {
            return std::min(kRenderBufferFrames, device_->queuedFrames(cursor_->stream));
        }
        return static_cast<std::int64_t>(cursor_->pending.size()) / SimSoundDevice::kChannels;
    }

    std::shared_ptr<SimSoundDevice> device_;
    std::shared_ptr<RenderCursor> cursor_;
};

// Stands for the running state of a render client: destroying it is what stops the sound.
class SimRenderStream final : public AudioStream {
  public:
    SimRenderStream(std::shared_ptr<SimSoundDevice> device, std::shared_ptr<RenderCursor> cursor)
        : device_(std::move(device)), cursor_(std::move(cursor)) {}
    ~SimRenderStream() override {
        // Closing the stream and clearing the flag happen under one lock, so no write reaches a
        // closed stream. Frames written later wait in `pending` again.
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
    // From here on the capture client finds no packets, even if it outlives the stream.
    ~SimStream() override {
        std::lock_guard lock(cursor_->mu);
        cursor_->started = false;
    }

  private:
    std::shared_ptr<CaptureCursor> cursor_;
};

// One activation of an endpoint. Its services and streams hold the cursors jointly, so a service
// may be fetched before or after the start, and either may outlive the client.
class SimAudioClient final : public AudioClient {
  public:
    SimAudioClient(std::shared_ptr<Shared> shared, std::size_t endpoint)
        : shared_(std::move(shared)),
          endpoint_(endpoint),
          device_(shared_->device(endpoint)),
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
        return std::make_unique<SimCaptureClient>(shared_, endpoint_, cursor_);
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

    // Whatever the mode, the sound runs for as long as the returned stream lives.
    AudioResult<std::unique_ptr<AudioStream>> start() override {
        if (mode_ == Mode::None) {
            return std::unexpected(AudioError{"AUDCLNT_E_NOT_INITIALIZED (0x88890001)"});
        }
        if (mode_ == Mode::Render) {
            // The waiting frames are handed over and the flag set under one lock. A write from
            // another thread comes either before, and is handed over with the rest, or after, and
            // goes to the stream behind them, so the order of the sound is kept.
            std::lock_guard lock(renderCursor_->mu);
            renderCursor_->stream = device_->openStream();
            device_->writeStream(renderCursor_->stream, renderCursor_->pending);
            renderCursor_->pending.clear();
            renderCursor_->started = true;
            return std::make_unique<SimRenderStream>(device_, renderCursor_);
        }
        if (!shared_->present(endpoint_)) {
            return std::unexpected(kInvalidated);
        }
        {
            std::lock_guard lock(cursor_->mu);
            cursor_->started = true;
            // Reading begins with the period now in progress; what was played before the start is
            // not delivered.
            cursor_->next = shared_->device(endpoint_)->periodsDone();
        }
        return std::make_unique<SimStream>(cursor_);
    }

  private:
    enum class Mode { None, Loopback, Render };

    // The mode is chosen once and for good, so a client cannot be both loopback and render; a
    // second call fails, even with the same mode.
    AudioResult<void> initialize(Mode mode) {
        if (mode_ != Mode::None) {
            return std::unexpected(AudioError{"AUDCLNT_E_ALREADY_INITIALIZED (0x88890002)"});
        }
        mode_ = mode;
        return {};
    }

    std::shared_ptr<Shared> shared_;
    std::size_t endpoint_;
    // What a render stream plays into: the endpoint's device when the client was made.
    std::shared_ptr<SimSoundDevice> device_;
    std::shared_ptr<CaptureCursor> cursor_;
    std::shared_ptr<RenderCursor> renderCursor_;
    Mode mode_ = Mode::None;
};

class SimDevice final : public AudioDevice {
  public:
    SimDevice(std::shared_ptr<Shared> shared, std::size_t endpoint)
        : shared_(std::move(shared)), endpoint_(endpoint), output_(shared_->output(endpoint)) {}

    std::string id() override { return output_.id; }
    std::optional<std::string> friendlyName() override { return output_.name; }
    AudioResult<std::unique_ptr<AudioClient>> activateClient() override {
        if (!shared_->present(endpoint_)) {
            return std::unexpected(kInvalidated);
        }
        return std::make_unique<SimAudioClient>(shared_, endpoint_);
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::size_t endpoint_;
    // Copied when the object is made. Id and name do not change, but the device in this copy may
    // be out of date after a switch, so activateClient has the client look it up in the shared
    // table.
    SimOutput output_;
};

// Holds the endpoints that were present when the list was made. One unplugged since is still
// listed, and fails only when it is activated.
class SimDeviceList final : public AudioDeviceList {
  public:
    SimDeviceList(std::shared_ptr<Shared> shared, std::vector<std::size_t> endpoints)
        : shared_(std::move(shared)), endpoints_(std::move(endpoints)) {}

    std::size_t count() override { return endpoints_.size(); }
    std::unique_ptr<AudioDevice> item(std::size_t index) override {
        if (index >= endpoints_.size()) {
            return nullptr;
        }
        return std::make_unique<SimDevice>(shared_, endpoints_[index]);
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::vector<std::size_t> endpoints_;
};

class SimChangeWatch final : public AudioChangeWatch {
  public:
    SimChangeWatch(std::shared_ptr<Shared> shared, std::uint64_t id)
        : shared_(std::move(shared)), id_(id) {}
    // Takes the shared lock, which announce has released before it calls the watches, so a watch
    // may be destroyed from within its own call.
    ~SimChangeWatch() override {
        std::lock_guard lock(shared_->mu);
        shared_->watches.erase(id_);
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::uint64_t id_;
};

class SimEnumerator final : public AudioDeviceEnumerator {
  public:
    explicit SimEnumerator(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    AudioResult<std::unique_ptr<AudioDeviceList>> activeRenderDevices() override {
        std::vector<std::size_t> present;
        {
            std::lock_guard lock(shared_->mu);
            for (std::size_t i = 0; i < shared_->endpoints.size(); ++i) {
                if (shared_->endpoints[i].present) {
                    present.push_back(i);
                }
            }
        }
        return std::make_unique<SimDeviceList>(shared_, std::move(present));
    }
    AudioResult<std::unique_ptr<AudioDevice>> defaultCommunicationsRender() override {
        std::size_t index = 0;
        {
            std::lock_guard lock(shared_->mu);
            // After the last output is unplugged the default index still points at it, so its
            // presence has to be checked as well.
            if (shared_->endpoints.empty() || !shared_->endpoints[shared_->defaultIndex].present) {
                return std::unexpected(AudioError{"要素が見つかりません。 (0x80070490)"});
            }
            index = shared_->defaultIndex;
        }
        // Made after the lock is released, because the constructor of SimDevice reads the endpoint
        // under that same lock and would otherwise wait for itself.
        return std::make_unique<SimDevice>(shared_, index);
    }
    std::unique_ptr<AudioChangeWatch> watchChanges(std::function<void()> changed) override {
        std::lock_guard lock(shared_->mu);
        const std::uint64_t id = shared_->nextWatch++;
        shared_->watches.emplace(id, std::move(changed));
        return std::make_unique<SimChangeWatch>(shared_, id);
    }

  private:
    std::shared_ptr<Shared> shared_;
};

class SimApartment final : public AudioApartment {};

}  // namespace

SimAudioPort::SimAudioPort(std::vector<SimOutput> outputs) : shared_(std::make_shared<Shared>()) {
    for (auto& output : outputs) {
        shared_->endpoints.push_back({std::move(output), true});
    }
}

std::unique_ptr<AudioApartment> SimAudioPort::enterApartment() {
    return std::make_unique<SimApartment>();
}

AudioResult<std::unique_ptr<AudioDeviceEnumerator>> SimAudioPort::createEnumerator() {
    return std::make_unique<SimEnumerator>(shared_);
}

std::optional<std::string> SimAudioPort::switchDefault() {
    std::optional<std::string> name;
    {
        std::lock_guard lock(shared_->mu);
        if (const auto next = shared_->moveDefaultLocked()) {
            name = shared_->endpoints[*next].output.name;
        }
    }
    // Announced only after a real change, and outside the block above because announce takes the
    // lock itself.
    if (name) {
        shared_->announce();
    }
    return name;
}

// With A as default and B left, A is marked absent, B becomes the default and hears the call, and
// "A" is returned. With A alone the move finds nothing, yet A still disappears and the watches are
// told; a further call returns none.
std::optional<std::string> SimAudioPort::unplugDefault() {
    std::optional<std::string> name;
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->endpoints.empty()) {
            return std::nullopt;
        }
        auto& unplugged = shared_->endpoints[shared_->defaultIndex];
        if (!unplugged.present) {
            return std::nullopt;
        }
        name = unplugged.output.name;
        (void)shared_->moveDefaultLocked();
        unplugged.present = false;
    }
    shared_->announce();
    return name;
}

}  // namespace quorvane::sim
