#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/util/clock.hpp"
#include "sim/call_sound.hpp"

namespace quorvane::sim {

// One simulated output device: what plays on it and when, on a timeline of frames at kLineRate
// that runs with the clock. The system mixes in periods of 10 ms; loopback capture receives one
// packet per period in which something plays, and nothing for the periods in between.
class SimSoundDevice {
  public:
    static constexpr int kChannels = 2;
    static constexpr std::int64_t kPeriodFrames = kLineRate / 100;

    using PlaybackId = std::uint64_t;

    explicit SimSoundDevice(std::shared_ptr<Clock> clock);

    // Starts `sound` now; it plays until stopped.
    PlaybackId play(std::shared_ptr<const CallSound> sound);
    // Ends the playback now. Unknown or ended ids are ignored.
    void stop(PlaybackId id);

    // The number of periods that have been fully mixed by now.
    [[nodiscard]] std::int64_t periodsDone() const;

    // Mixes period `period` into `interleaved` (kPeriodFrames × kChannels samples). False, and
    // the span untouched, when nothing played during any part of that period.
    [[nodiscard]] bool mixPeriod(std::int64_t period, std::span<float> interleaved) const;

    // Whether anything plays now.
    [[nodiscard]] bool playing() const;

  private:
    struct Playback {
        PlaybackId id;
        std::shared_ptr<const CallSound> sound;
        std::int64_t startFrame;
        std::optional<std::int64_t> endFrame;  // exclusive; none while playing
    };

    [[nodiscard]] std::int64_t frameNow() const;

    const std::shared_ptr<Clock> clock_;
    const Clock::time_point epoch_;
    mutable std::mutex mu_;
    std::vector<Playback> playbacks_;
    PlaybackId nextId_ = 1;
};

}  // namespace quorvane::sim
