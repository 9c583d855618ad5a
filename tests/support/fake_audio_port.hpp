#pragma once

// A scripted audio port and a capture clock driven tick by tick, for tests of the capture
// monitor, the device listing and the loopback tone check. Every acquisition and release is written
// to one event log, and misuse that the real system would punish (a call from a thread other than
// the one that entered the apartment, a packet taken twice, a release with the wrong frame count)
// fails the running test.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/audio/capture_clock.hpp"
#include "platform/audio.hpp"

namespace quorvane::testing {

class EventLog {
  public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    [[nodiscard]] std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Only the releases, in order: the part of the log that error paths must get right.
    [[nodiscard]] std::vector<std::string> releases() const {
        std::vector<std::string> out;
        for (const auto& e : events()) {
            if (e.starts_with("release") || e.starts_with("free") || e.starts_with("stop") ||
                e.starts_with("leave")) {
                out.push_back(e);
            }
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

struct FakeEndpoint {
    std::string id;
    std::optional<std::string> name;  // none: the property store cannot be read
    bool itemFails = false;           // the list cannot hand out this item
};

// A sine that plays on the device besides what the program renders.
struct FakeTone {
    double hz = 400;
    float amplitude = 0.5f;
};

// What the port does; the fields may be changed between captures.
//
// Rendering: the device plays what is written at once, so the render buffer is always free once
// the stream runs (frames written before the start wait in it). Each write to a started render
// stream becomes one loopback packet of the same frames in the mix format (float32 or int16),
// mixed with loopbackTones; with loopbackHearsRender false the packet carries only the tones, or
// is not made at all when there are none.
struct FakeAudioScript {
    std::vector<FakeEndpoint> endpoints;
    std::optional<FakeEndpoint> defaultEndpoint;  // none: no default device
    std::optional<AudioError> enumeratorError;
    std::optional<AudioError> listError;
    std::optional<AudioError> activateError;
    std::optional<AudioError> mixFormatError;
    std::optional<AudioError> initializeError;
    std::optional<AudioError> serviceError;
    std::optional<AudioError> startError;
    MixFormat format{kWaveFormatIeeeFloat, 2, 48000, 32};
    std::optional<AudioError> renderInitializeError;
    std::optional<AudioError> renderServiceError;
    std::optional<AudioError> renderStartError;
    std::optional<AudioError> renderWriteError;
    std::uint32_t renderBufferFrames = 9600;
    bool loopbackHearsRender = true;
    std::vector<FakeTone> loopbackTones;
};

template <class T>
std::vector<std::byte> bytesOf(const std::vector<T>& samples) {
    std::vector<std::byte> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// One step of the packet queue: a packet, or a failing call.
struct FakePacket {
    std::vector<std::byte> bytes;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    bool nullData = false;
    std::optional<AudioError> sizeError;
    std::optional<AudioError> bufferError;

    template <class T>
    static FakePacket of(const std::vector<T>& interleaved, std::uint32_t frames,
                         std::uint32_t flags = 0) {
        FakePacket p;
        p.bytes = bytesOf(interleaved);
        p.frames = frames;
        p.flags = flags;
        return p;
    }
    static FakePacket withoutData(std::uint32_t frames) {
        FakePacket p;
        p.frames = frames;
        p.nullData = true;
        return p;
    }
    static FakePacket failingSize(std::string message) {
        FakePacket p;
        p.sizeError = AudioError{std::move(message)};
        return p;
    }
    static FakePacket failingBuffer(std::string message) {
        FakePacket p;
        p.bufferError = AudioError{std::move(message)};
        return p;
    }
};

class FakeAudioPort final : public AudioPort {
  public:
    explicit FakeAudioPort(FakeAudioScript script,
                           std::shared_ptr<EventLog> log = std::make_shared<EventLog>())
        : state_(std::make_shared<State>()) {
        state_->script = std::move(script);
        state_->log = std::move(log);
    }

    EventLog& log() { return *state_->log; }
    std::shared_ptr<EventLog> sharedLog() { return state_->log; }

    void setScript(FakeAudioScript script) {
        std::lock_guard lock(state_->mutex);
        state_->script = std::move(script);
    }

    void queue(FakePacket packet) {
        std::lock_guard lock(state_->mutex);
        state_->packets.push_back(std::move(packet));
    }

    template <class T>
    void queueSamples(const std::vector<T>& interleaved, std::uint32_t frames,
                      std::uint32_t flags = 0) {
        queue(FakePacket::of(interleaved, frames, flags));
    }

    // Tells every registered change watch that the devices changed, as the system's notice
    // thread would.
    void announceChange() {
        std::vector<std::function<void()>> watches;
        {
            std::lock_guard lock(state_->mutex);
            for (const auto& [id, fn] : state_->watches) {
                watches.push_back(fn);
            }
        }
        for (const auto& fn : watches) {
            fn();
        }
    }
    [[nodiscard]] std::size_t changeWatches() const {
        std::lock_guard lock(state_->mutex);
        return state_->watches.size();
    }

    [[nodiscard]] std::size_t queuedPackets() const {
        std::lock_guard lock(state_->mutex);
        return state_->packets.size();
    }

    // Threads that entered an apartment, in order.
    [[nodiscard]] std::vector<std::thread::id> apartmentThreads() const {
        std::lock_guard lock(state_->mutex);
        return state_->apartmentThreads;
    }

    std::unique_ptr<AudioApartment> enterApartment() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->apartmentThreads.push_back(std::this_thread::get_id());
            state_->inside.push_back(std::this_thread::get_id());
        }
        state_->log->add("enter apartment");
        return std::make_unique<Apartment>(state_);
    }

    AudioResult<std::unique_ptr<AudioDeviceEnumerator>> createEnumerator() override {
        const auto script = state_->scriptCopy();
        state_->checkThread("createEnumerator");
        if (script.enumeratorError) {
            return std::unexpected(*script.enumeratorError);
        }
        state_->log->add("create enumerator");
        return std::make_unique<Enumerator>(state_);
    }

  private:
    struct State {
        std::mutex mutex;
        FakeAudioScript script;
        std::shared_ptr<EventLog> log;
        std::deque<FakePacket> packets;
        std::optional<FakePacket> taken;  // the packet between getBuffer and releaseBuffer
        std::vector<std::thread::id> apartmentThreads;
        // Threads inside an apartment now; several may be, as on Windows.
        std::vector<std::thread::id> inside;
        std::int64_t loopbackFrame = 0;  // where the loopback tones have got to
        std::map<int, std::function<void()>> watches;
        int nextWatch = 1;
        int captureClients = 0;  // open now; they share the one queue of packets

        FakeAudioScript scriptCopy() {
            std::lock_guard lock(mutex);
            return script;
        }
        void checkThread(const char* call) {
            std::lock_guard lock(mutex);
            if (std::ranges::find(inside, std::this_thread::get_id()) == inside.end()) {
                ADD_FAILURE() << call << " called outside the apartment's thread";
            }
        }
    };
    using StatePtr = std::shared_ptr<State>;

    class Apartment final : public AudioApartment {
      public:
        explicit Apartment(StatePtr state) : state_(std::move(state)) {}
        ~Apartment() override {
            {
                std::lock_guard lock(state_->mutex);
                if (const auto it = std::ranges::find(state_->inside, thread_);
                    it != state_->inside.end()) {
                    state_->inside.erase(it);
                }
            }
            state_->log->add("leave apartment");
        }

      private:
        StatePtr state_;
        std::thread::id thread_ = std::this_thread::get_id();
    };

    class CaptureClient final : public AudioCaptureClient {
      public:
        explicit CaptureClient(StatePtr state) : state_(std::move(state)) {
            std::lock_guard lock(state_->mutex);
            ++state_->captureClients;
        }
        ~CaptureClient() override {
            {
                std::lock_guard lock(state_->mutex);
                --state_->captureClients;
            }
            state_->log->add("release capture client");
        }

        AudioResult<std::uint32_t> nextPacketSize() override {
            state_->checkThread("nextPacketSize");
            std::lock_guard lock(state_->mutex);
            if (state_->packets.empty()) {
                return 0u;
            }
            auto& next = state_->packets.front();
            if (next.sizeError) {
                auto error = *next.sizeError;
                state_->packets.pop_front();
                return std::unexpected(error);
            }
            return next.bufferError ? 1u : next.frames;
        }

        AudioResult<CapturePacket> getBuffer() override {
            state_->checkThread("getBuffer");
            std::lock_guard lock(state_->mutex);
            if (state_->taken) {
                ADD_FAILURE() << "getBuffer before the previous packet was released";
            }
            if (state_->packets.empty()) {
                // Each stream of a real device has its own buffer; here two open streams (the
                // monitor and a tone check) share one queue, and the other may have taken the
                // packet this one was told of. Only a lone stream asking for nothing is a fault.
                if (state_->captureClients < 2) {
                    ADD_FAILURE() << "getBuffer without a waiting packet";
                }
                return std::unexpected(AudioError{"no packet"});
            }
            auto next = std::move(state_->packets.front());
            state_->packets.pop_front();
            if (next.bufferError) {
                return std::unexpected(*next.bufferError);
            }
            state_->taken = std::move(next);
            const auto& p = *state_->taken;
            return CapturePacket{p.nullData ? nullptr : p.bytes.data(), p.frames, p.flags};
        }

        void releaseBuffer(std::uint32_t frames) override {
            state_->checkThread("releaseBuffer");
            std::lock_guard lock(state_->mutex);
            if (!state_->taken) {
                ADD_FAILURE() << "releaseBuffer without a packet";
                return;
            }
            EXPECT_EQ(frames, state_->taken->frames) << "released a different frame count";
            // Poison the data so that reading it after the release shows in the results.
            std::ranges::fill(state_->taken->bytes, std::byte{0x7f});
            state_->taken.reset();
        }

      private:
        StatePtr state_;
    };

    class Stream final : public AudioStream {
      public:
        explicit Stream(StatePtr state, std::string what = "stream")
            : state_(std::move(state)), what_(std::move(what)) {}
        ~Stream() override { state_->log->add("stop " + what_); }

      private:
        StatePtr state_;
        std::string what_;
    };

    // Shared by a render client and its client, which starts it.
    struct RenderState {
        bool started = false;
        std::vector<float> pending;  // written before the start
    };

    // Queues the loopback packet of `rendered` (interleaved floats in the mix format's channel
    // count), as the script says.
    static void playRendered(State& state, std::span<const float> rendered) {
        const auto script = state.scriptCopy();
        const std::uint16_t channels = script.format.channels;
        if (rendered.empty() || channels == 0 ||
            (!script.loopbackHearsRender && script.loopbackTones.empty())) {
            return;
        }
        const std::size_t frames = rendered.size() / channels;
        std::vector<float> mixed(frames * channels, 0.0f);
        std::lock_guard lock(state.mutex);
        for (std::size_t f = 0; f < frames; ++f) {
            float tones = 0;
            const double t =
                static_cast<double>(state.loopbackFrame + static_cast<std::int64_t>(f)) /
                script.format.samplesPerSec;
            for (const auto& tone : script.loopbackTones) {
                tones += tone.amplitude *
                         static_cast<float>(std::sin(2 * std::numbers::pi * tone.hz * t));
            }
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t i = f * channels + c;
                mixed[i] = tones + (script.loopbackHearsRender ? rendered[i] : 0.0f);
            }
        }
        state.loopbackFrame += static_cast<std::int64_t>(frames);
        if (script.format.bitsPerSample == 16) {
            std::vector<std::int16_t> pcm(mixed.size());
            std::ranges::transform(mixed, pcm.begin(), [](float v) {
                return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
            });
            state.packets.push_back(FakePacket::of(pcm, static_cast<std::uint32_t>(frames)));
        } else {
            state.packets.push_back(FakePacket::of(mixed, static_cast<std::uint32_t>(frames)));
        }
    }

    class RenderClient final : public AudioRenderClient {
      public:
        RenderClient(StatePtr state, std::shared_ptr<RenderState> render)
            : state_(std::move(state)), render_(std::move(render)) {}
        ~RenderClient() override { state_->log->add("release render client"); }

        AudioResult<std::uint32_t> freeFrames() override {
            state_->checkThread("freeFrames");
            return free(state_->scriptCopy());
        }

        AudioResult<void> write(std::span<const float> interleaved) override {
            state_->checkThread("write");
            const auto script = state_->scriptCopy();
            if (script.renderWriteError) {
                return std::unexpected(*script.renderWriteError);
            }
            const std::uint16_t channels = script.format.channels;
            EXPECT_EQ(interleaved.size() % channels, 0u) << "wrote part of a frame";
            EXPECT_LE(interleaved.size() / channels, free(script)) << "wrote more than was free";
            if (render_->started) {
                playRendered(*state_, interleaved);
            } else {
                render_->pending.insert(render_->pending.end(), interleaved.begin(),
                                        interleaved.end());
            }
            return {};
        }

      private:
        std::uint32_t free(const FakeAudioScript& script) const {
            if (render_->started) {
                return script.renderBufferFrames;
            }
            const auto pending =
                static_cast<std::uint32_t>(render_->pending.size() / script.format.channels);
            return script.renderBufferFrames - std::min(pending, script.renderBufferFrames);
        }

        StatePtr state_;
        std::shared_ptr<RenderState> render_;
    };

    class Client final : public AudioClient {
      public:
        Client(StatePtr state, std::string deviceId)
            : state_(std::move(state)), deviceId_(std::move(deviceId)) {}
        ~Client() override {
            if (formatRead_) {
                state_->log->add("free mix format");
            }
            state_->log->add("release client " + deviceId_);
        }

        AudioResult<MixFormat> mixFormat() override {
            state_->checkThread("mixFormat");
            const auto script = state_->scriptCopy();
            if (script.mixFormatError) {
                return std::unexpected(*script.mixFormatError);
            }
            formatRead_ = true;
            state_->log->add("get mix format");
            return script.format;
        }

        AudioResult<void> initializeLoopback() override {
            state_->checkThread("initializeLoopback");
            EXPECT_TRUE(formatRead_) << "initialised before the mix format was read";
            const auto script = state_->scriptCopy();
            if (script.initializeError) {
                return std::unexpected(*script.initializeError);
            }
            state_->log->add("initialize loopback");
            return {};
        }

        AudioResult<std::unique_ptr<AudioCaptureClient>> captureClient() override {
            state_->checkThread("captureClient");
            const auto script = state_->scriptCopy();
            if (script.serviceError) {
                return std::unexpected(*script.serviceError);
            }
            state_->log->add("get capture client");
            return std::make_unique<CaptureClient>(state_);
        }

        AudioResult<void> initializeRender() override {
            state_->checkThread("initializeRender");
            EXPECT_TRUE(formatRead_) << "initialised before the mix format was read";
            const auto script = state_->scriptCopy();
            if (script.renderInitializeError) {
                return std::unexpected(*script.renderInitializeError);
            }
            state_->log->add("initialize render");
            render_ = std::make_shared<RenderState>();
            return {};
        }

        AudioResult<std::unique_ptr<AudioRenderClient>> renderClient() override {
            state_->checkThread("renderClient");
            EXPECT_TRUE(render_) << "render client of a client not initialised for rendering";
            const auto script = state_->scriptCopy();
            if (script.renderServiceError) {
                return std::unexpected(*script.renderServiceError);
            }
            state_->log->add("get render client");
            return std::make_unique<RenderClient>(state_, render_);
        }

        AudioResult<std::unique_ptr<AudioStream>> start() override {
            state_->checkThread("start");
            const auto script = state_->scriptCopy();
            if (render_) {
                if (script.renderStartError) {
                    return std::unexpected(*script.renderStartError);
                }
                state_->log->add("start render stream");
                render_->started = true;
                playRendered(*state_, render_->pending);
                render_->pending.clear();
                return std::make_unique<Stream>(state_, "render stream");
            }
            if (script.startError) {
                return std::unexpected(*script.startError);
            }
            state_->log->add("start stream");
            return std::make_unique<Stream>(state_);
        }

      private:
        StatePtr state_;
        std::string deviceId_;
        bool formatRead_ = false;
        std::shared_ptr<RenderState> render_;  // set once initialised for rendering
    };

    class Device final : public AudioDevice {
      public:
        Device(StatePtr state, FakeEndpoint endpoint)
            : state_(std::move(state)), endpoint_(std::move(endpoint)) {}
        ~Device() override { state_->log->add("release device " + endpoint_.id); }

        std::string id() override {
            state_->checkThread("id");
            return endpoint_.id;
        }
        std::optional<std::string> friendlyName() override {
            state_->checkThread("friendlyName");
            return endpoint_.name;
        }
        AudioResult<std::unique_ptr<AudioClient>> activateClient() override {
            state_->checkThread("activateClient");
            const auto script = state_->scriptCopy();
            if (script.activateError) {
                return std::unexpected(*script.activateError);
            }
            state_->log->add("activate client " + endpoint_.id);
            return std::make_unique<Client>(state_, endpoint_.id);
        }

      private:
        StatePtr state_;
        FakeEndpoint endpoint_;
    };

    class DeviceList final : public AudioDeviceList {
      public:
        DeviceList(StatePtr state, std::vector<FakeEndpoint> endpoints)
            : state_(std::move(state)), endpoints_(std::move(endpoints)) {}
        ~DeviceList() override { state_->log->add("release list"); }

        std::size_t count() override { return endpoints_.size(); }
        std::unique_ptr<AudioDevice> item(std::size_t index) override {
            state_->checkThread("item");
            const auto& endpoint = endpoints_.at(index);
            if (endpoint.itemFails) {
                return nullptr;
            }
            state_->log->add("item " + endpoint.id);
            return std::make_unique<Device>(state_, endpoint);
        }

      private:
        StatePtr state_;
        std::vector<FakeEndpoint> endpoints_;
    };

    class Enumerator final : public AudioDeviceEnumerator {
      public:
        explicit Enumerator(StatePtr state) : state_(std::move(state)) {}
        ~Enumerator() override { state_->log->add("release enumerator"); }

        AudioResult<std::unique_ptr<AudioDeviceList>> activeRenderDevices() override {
            state_->checkThread("activeRenderDevices");
            const auto script = state_->scriptCopy();
            if (script.listError) {
                return std::unexpected(*script.listError);
            }
            state_->log->add("enumerate");
            return std::make_unique<DeviceList>(state_, script.endpoints);
        }

        AudioResult<std::unique_ptr<AudioDevice>> defaultCommunicationsRender() override {
            state_->checkThread("defaultCommunicationsRender");
            const auto script = state_->scriptCopy();
            if (!script.defaultEndpoint) {
                return std::unexpected(AudioError{"要素が見つかりません。 (0x80070490)"});
            }
            state_->log->add("default device " + script.defaultEndpoint->id);
            return std::make_unique<Device>(state_, *script.defaultEndpoint);
        }

        std::unique_ptr<AudioChangeWatch> watchChanges(std::function<void()> changed) override {
            state_->checkThread("watchChanges");
            std::lock_guard lock(state_->mutex);
            const int id = state_->nextWatch++;
            state_->watches.emplace(id, std::move(changed));
            return std::make_unique<ChangeWatch>(state_, id);
        }

      private:
        class ChangeWatch final : public AudioChangeWatch {
          public:
            ChangeWatch(StatePtr state, int id) : state_(std::move(state)), id_(id) {}
            ~ChangeWatch() override {
                std::lock_guard lock(state_->mutex);
                state_->watches.erase(id_);
            }

          private:
            StatePtr state_;
            int id_;
        };

        StatePtr state_;
    };

    StatePtr state_;
};

// A clock that stands still until the test lets the capture thread take one tick. Each tick
// moves time on by the ticker's period; tick() returns once the thread has dealt with it and is
// waiting again, or has stopped ticking for good. A thread that ends one ticker and has not been
// told to stop starts another (a failed capture retries, a retry opens the device): the tick
// waits for that one too, so the test's own clock never runs on while the capture catches up.
class SteppedClock final : public CaptureClock {
  public:
    explicit SteppedClock(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

    time_point now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    std::unique_ptr<CaptureTicker> startTicker(std::chrono::nanoseconds period) override {
        std::lock_guard lock(mutex_);
        period_ = period;
        ended_ = false;
        stopped_ = false;
        ++tickers_;
        return std::make_unique<Ticker>(*this);
    }

    // Waits until a ticker waits for its next tick; false when none comes within a generous
    // bound (the capture ended before it started ticking).
    bool waitUntilTicking() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return waiting_; });
    }

    // Lets one tick through and waits until the thread has finished with it and waits for the
    // next, whichever ticker that is. Does nothing once the capture has stopped for good.
    void tick() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return waiting_ || over(); }))
            << "the capture thread never waited for a tick";
        if (over()) {
            return;
        }
        now_ += period_;
        ++granted_;
        changed_.notify_all();
        ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] {
            return (waiting_ && granted_ == 0) || over();
        })) << "the capture thread did not finish its tick";
    }

    // Moves time on without a tick, as a sleeping PC's clock does.
    void jump(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            tick();
        }
    }

    [[nodiscard]] std::chrono::nanoseconds period() const {
        std::lock_guard lock(mutex_);
        return period_;
    }
    [[nodiscard]] int tickersStarted() const {
        std::lock_guard lock(mutex_);
        return tickers_;
    }

  private:
    // Only a bound against hanging for ever on a broken build; never reached when all is well.
    static constexpr auto kPatience = std::chrono::seconds(60);

    // Called with mutex_ held.
    [[nodiscard]] bool over() const { return ended_ && stopped_; }

    class Ticker final : public CaptureTicker {
      public:
        explicit Ticker(SteppedClock& clock) : clock_(clock) {}
        ~Ticker() override {
            {
                std::lock_guard lock(clock_.mutex_);
                clock_.ended_ = true;
                clock_.waiting_ = false;
                clock_.granted_ = 0;
            }
            clock_.log_->add("stop ticker");
            clock_.changed_.notify_all();
        }

        bool next(const StopSignal& stop) override {
            std::unique_lock lock(clock_.mutex_);
            clock_.waiting_ = true;
            clock_.changed_.notify_all();
            // The stop signal has no hook into this condition variable, hence the short polls.
            while (clock_.granted_ == 0) {
                if (stop.fired()) {
                    clock_.waiting_ = false;
                    clock_.stopped_ = true;
                    clock_.changed_.notify_all();
                    return false;
                }
                clock_.changed_.wait_for(lock, std::chrono::milliseconds(1));
            }
            --clock_.granted_;
            clock_.waiting_ = false;
            return true;
        }

      private:
        SteppedClock& clock_;
    };

    std::shared_ptr<EventLog> log_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_{std::chrono::seconds(1000)};
    std::chrono::nanoseconds period_{0};
    int granted_ = 0;
    int tickers_ = 0;
    bool waiting_ = false;
    bool ended_ = false;    // the last ticker was destroyed
    bool stopped_ = false;  // a ticker saw the stop signal: no other will follow
};

// Virtual time for code that runs a capture loop to its end by itself: every tick moves time on
// by the ticker's period at once, without waiting.
class InstantCaptureClock final : public CaptureClock {
  public:
    time_point now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    std::unique_ptr<CaptureTicker> startTicker(std::chrono::nanoseconds period) override {
        return std::make_unique<Ticker>(*this, period);
    }

    // Time passed since the clock was made.
    [[nodiscard]] std::chrono::nanoseconds elapsed() const {
        std::lock_guard lock(mutex_);
        return now_ - start_;
    }

  private:
    class Ticker final : public CaptureTicker {
      public:
        Ticker(InstantCaptureClock& clock, std::chrono::nanoseconds period)
            : clock_(clock), period_(period) {}

        bool next(const StopSignal& stop) override {
            if (stop.fired()) {
                return false;
            }
            std::lock_guard lock(clock_.mutex_);
            clock_.now_ += period_;
            return true;
        }

      private:
        InstantCaptureClock& clock_;
        std::chrono::nanoseconds period_;
    };

    mutable std::mutex mutex_;
    const time_point start_{std::chrono::seconds(1000)};
    time_point now_{start_};
};

}  // namespace quorvane::testing
