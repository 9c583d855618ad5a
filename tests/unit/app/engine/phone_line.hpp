#pragma once

// A simulated telephone line for the engine tests: what the callee's side plays after a dial
// (tones, silence, a voice), fed through the real capture monitor into the real detector in step
// with a virtual clock. Each virtual sleep of the engine plays its span of line audio, 10 ms per
// capture tick, and returns once the capture thread has pushed it into the detector; so the
// detector always hears exactly the audio up to the engine's "now", on any machine.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include "app/util/clock.hpp"
#include "app/util/stop_signal.hpp"
#include "support/fake_audio_port.hpp"

namespace quorvane::testing {

inline constexpr int kLineRate = 16000;
inline constexpr std::int64_t kChunkSamples = kLineRate / 100;  // one capture tick: 10 ms
// The pitch of the network tones, on an FFT bin of the detector's 512-point frame at 16 kHz.
inline constexpr double kToneHz = 13 * 16000.0 / 512;

// Audio as a list of pieces: an intro played once, then a cycle repeated for ever (silence when
// there is no cycle).
struct Sound {
    enum class Kind { Silence, Tone, Voice, Music };
    struct Piece {
        Kind kind;
        double seconds;
    };
    std::vector<Piece> intro;
    std::vector<Piece> cycle;

    static Sound silence() { return {}; }
    // 0.5 s on, 0.5 s off: the busy tone.
    static Sound busy() { return {{}, {{Kind::Tone, 0.5}, {Kind::Silence, 0.5}}}; }
    // 1 s on, 2 s off: ringing.
    static Sound ringing() { return {{}, {{Kind::Tone, 1.0}, {Kind::Silence, 2.0}}}; }
    static Sound continuousTone() { return {{}, {{Kind::Tone, 1.0}}}; }
    // Music from the first moment, as a line that plays a melody instead of ringing.
    static Sound music() { return {{}, {{Kind::Music, 1.0}}}; }
    // Speech from the first moment, as a network announcement plays it.
    static Sound announcement() { return {{}, {{Kind::Voice, 1.0}}}; }
    // `rings` rings, then a person speaking.
    static Sound answeredAfter(int rings) {
        Sound sound;
        for (int i = 0; i < rings; ++i) {
            sound.intro.push_back({Kind::Tone, 1.0});
            sound.intro.push_back({Kind::Silence, 2.0});
        }
        sound.cycle = {{Kind::Voice, 1.0}};
        return sound;
    }
};

// What the line plays now. The call actions start and end calls on it; the clock reads it.
class PhoneLine {
  public:
    void startCall(Sound sound, std::int64_t atSample) {
        std::lock_guard lock(mutex_);
        sound_ = std::move(sound);
        start_ = atSample;
    }
    void endCall() {
        std::lock_guard lock(mutex_);
        sound_ = Sound::silence();
    }

    // The samples [from, from + count) of the line's own sample clock.
    std::vector<float> play(std::int64_t from, std::int64_t count) {
        std::lock_guard lock(mutex_);
        std::vector<float> out(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) {
            out[static_cast<std::size_t>(i)] = sample(from + i);
        }
        return out;
    }

  private:
    static std::int64_t samplesOf(double seconds) { return std::llround(seconds * kLineRate); }

    float sample(std::int64_t at) const {
        const std::int64_t t = at - start_;
        if (t < 0) {
            return 0.0f;
        }
        return render(kindAt(t), t, at);
    }

    Sound::Kind kindAt(std::int64_t t) const {
        for (const auto& piece : sound_.intro) {
            const std::int64_t length = samplesOf(piece.seconds);
            if (t < length) {
                return piece.kind;
            }
            t -= length;
        }
        std::int64_t cycle = 0;
        for (const auto& piece : sound_.cycle) {
            cycle += samplesOf(piece.seconds);
        }
        if (cycle == 0) {
            return Sound::Kind::Silence;
        }
        t %= cycle;
        for (const auto& piece : sound_.cycle) {
            const std::int64_t length = samplesOf(piece.seconds);
            if (t < length) {
                return piece.kind;
            }
            t -= length;
        }
        return Sound::Kind::Silence;
    }

    // −20 dBFS RMS for the tone and at the voice stand-in's peaks: syllables of 160 ms that swell
    // from 10 dB down to full level and fade again, then 90 ms 20 dB down, each voiced on a pitch
    // of its own that glides up, with a breath of noise (a steady hiss is the line's floor to the
    // detector, and sound without a pitch no voice).
    static float render(Sound::Kind kind, std::int64_t t, std::int64_t at) {
        constexpr double rms = 0.1;
        switch (kind) {
            case Sound::Kind::Silence:
                return 0.0f;
            case Sound::Kind::Tone:
                return static_cast<float>(rms * std::numbers::sqrt2 *
                                          std::sin(2.0 * std::numbers::pi * kToneHz *
                                                   static_cast<double>(t) / kLineRate));
            case Sound::Kind::Voice: {
                std::uint64_t x = static_cast<std::uint64_t>(at) * 0x9E3779B97F4A7C15ull + 1;
                x ^= x >> 31;
                x *= 0xBF58476D1CE4E5B9ull;
                x ^= x >> 27;
                const double uniform = static_cast<double>(x >> 11) / 9007199254740992.0 * 2 - 1;
                const std::int64_t syllable = kLineRate * 16 / 100;
                const std::int64_t cycle = t / (kLineRate / 4);
                const std::int64_t into = t % (kLineRate / 4);
                const double seconds = static_cast<double>(into) / kLineRate;
                // 110–210 Hz, rising 300 Hz a second.
                const double pitch = 110.0 + 25.0 * static_cast<double>(cycle * 3 % 5);
                const double cycles = pitch * seconds + 150.0 * seconds * seconds;
                double voiced = 0;
                for (int h = 1; h <= 10; ++h) {
                    voiced += std::sin(2.0 * std::numbers::pi * h * cycles) / std::sqrt(h);
                }
                const double sound = (voiced / 1.21 + 0.1 * std::sqrt(3.0) * uniform) / 1.005;
                const double swell =
                    0.3 + 0.7 * std::sin(std::numbers::pi * static_cast<double>(into) /
                                         static_cast<double>(syllable));
                const double level = into >= syllable ? rms / 10.0 : rms * swell;
                return static_cast<float>(level * sound);
            }
            case Sound::Kind::Music: {
                // A chord (C, E, G with three harmonics each) plucked every quarter second.
                constexpr double kNotes[] = {523.25, 659.25, 783.99};
                const double seconds = static_cast<double>(t) / kLineRate;
                double s = 0;
                for (const double note : kNotes) {
                    for (int h = 1; h <= 3; ++h) {
                        s += std::sin(2.0 * std::numbers::pi * note * h * seconds) / h;
                    }
                }
                const double beat = std::fmod(seconds, 0.25);
                return static_cast<float>(rms * 0.5 * s * (0.2 + 0.8 * std::exp(-beat / 0.06)));
            }
        }
        return 0.0f;
    }

    std::mutex mutex_;
    Sound sound_;
    std::int64_t start_ = 0;
};

// The engine's clock in these tests. A sleep plays the line for its span (see the top of the
// file) and moves virtual time on. A test can park the engine: the first sleep that begins while
// `parkWhen`'s condition holds waits until the test releases it or the stop signal fires, as a
// real wait would.
class LineClock final : public Clock {
  public:
    LineClock(PhoneLine& line, FakeAudioPort& port, SteppedClock& capture)
        : line_(line), port_(port), capture_(capture) {}

    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    // The line's sample clock at the current virtual time.
    [[nodiscard]] std::int64_t sampleNow() const {
        std::lock_guard lock(mutex_);
        return toSamples(now_);
    }

    [[nodiscard]] std::chrono::nanoseconds elapsed() const { return now() - time_point{}; }

    bool sleep(std::chrono::nanoseconds duration, const StopSignal* stop) override {
        if (stop != nullptr && stop->fired()) {
            return false;
        }
        if (!parkIfAsked(stop)) {
            return false;
        }
        // Two series' tasks may overlap; their sleeps take turns on the one line.
        std::lock_guard turn(sleepMutex_);
        time_point target;
        {
            std::lock_guard lock(mutex_);
            target = now_ + duration;
        }
        for (;;) {
            std::int64_t from = 0;
            {
                std::lock_guard lock(mutex_);
                from = toSamples(now_);
                if (toSamples(target) < from + kChunkSamples) {
                    break;
                }
            }
            port_.queueSamples(line_.play(from, kChunkSamples),
                               static_cast<std::uint32_t>(kChunkSamples));
            capture_.tick();
            std::lock_guard lock(mutex_);
            now_ = fromSamples(from + kChunkSamples);
        }
        {
            std::lock_guard lock(mutex_);
            now_ = target;
        }
        return stop == nullptr || !stop->fired();
    }

    void parkWhen(std::function<bool()> condition) {
        std::lock_guard lock(mutex_);
        parkCondition_ = std::move(condition);
    }

    // Waits until a sleep is parked.
    void waitParked() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return parked_; }))
            << "the engine never reached the point to park at";
    }

    // Lets the parked sleep go on. The condition stays: set another one first to get past it.
    void release() {
        {
            std::lock_guard lock(mutex_);
            parked_ = false;
        }
        changed_.notify_all();
    }

  private:
    // Only a bound against hanging for ever on a broken build; never reached when all is well.
    static constexpr auto kPatience = std::chrono::seconds(60);

    static std::int64_t toSamples(time_point t) {
        return (t - time_point{}).count() * kLineRate / 1'000'000'000;
    }
    static time_point fromSamples(std::int64_t samples) {
        return time_point{} + std::chrono::nanoseconds(samples * 1'000'000'000 / kLineRate);
    }

    // False when the stop signal fired while parked.
    bool parkIfAsked(const StopSignal* stop) {
        std::function<bool()> condition;
        {
            std::lock_guard lock(mutex_);
            condition = parkCondition_;
        }
        if (!condition || !condition()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        parked_ = true;
        changed_.notify_all();
        // The stop signal has no hook into this condition variable, hence the short polls.
        while (parked_) {
            if (stop != nullptr && stop->fired()) {
                parked_ = false;
                return false;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }

    PhoneLine& line_;
    FakeAudioPort& port_;
    SteppedClock& capture_;

    std::mutex sleepMutex_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_{};
    std::function<bool()> parkCondition_;
    bool parked_ = false;
};

}  // namespace quorvane::testing
