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
//
// Besides call sounds, programs render streams into it (as a shared-mode render client does):
// frames written to a stream play one after the other from the end of the frames written before,
// or from now when those have all played; loopback capture hears them mixed with the rest.
//
// A device may be made deaf to its loopback (setLoopbackSilent): everything still plays, but the
// loopback capture receives no packet at all, as if nothing ever played. The simulation's fault
// for a machine where the call audio never reaches the program.
class SimSoundDevice {
  public:
    static constexpr int kChannels = 2;
    static constexpr std::int64_t kPeriodFrames = kLineRate / 100;

    using PlaybackId = std::uint64_t;
    using StreamId = std::uint64_t;

    explicit SimSoundDevice(std::shared_ptr<Clock> clock);

    // Starts `sound` now; it plays until stopped.
    PlaybackId play(std::shared_ptr<const CallSound> sound);
    // Ends the playback now. Unknown or ended ids are ignored.
    void stop(PlaybackId id);

    // Opens a render stream with nothing written yet.
    StreamId openStream();
    // Appends whole frames of kChannels interleaved samples to the stream.
    void writeStream(StreamId id, std::span<const float> interleaved);
    // Frames written to the stream and not yet played.
    [[nodiscard]] std::int64_t queuedFrames(StreamId id) const;
    // Ends the stream now: frames not yet played are dropped. Unknown ids are ignored.
    void closeStream(StreamId id);

    // While set, loopback capture receives nothing (mixPeriod finds nothing played).
    void setLoopbackSilent(bool silent);

    // The number of periods that have been fully mixed by now.
    [[nodiscard]] std::int64_t periodsDone() const;

    // Mixes period `period` into `interleaved` (kPeriodFrames × kChannels samples). False, and
    // the span untouched, when nothing played during any part of that period.
    [[nodiscard]] bool mixPeriod(std::int64_t period, std::span<float> interleaved) const;

    // Whether anything plays now (render streams not counted).
    [[nodiscard]] bool playing() const;

  private:
    struct Playback {
        PlaybackId id;
        std::shared_ptr<const CallSound> sound;
        std::int64_t startFrame;
        std::optional<std::int64_t> endFrame;  // exclusive; none while playing
    };

    // A run of rendered frames without a gap, from startFrame on.
    struct Segment {
        std::int64_t startFrame;
        std::vector<float> interleaved;

        [[nodiscard]] std::int64_t endFrame() const {
            return startFrame + static_cast<std::int64_t>(interleaved.size()) / kChannels;
        }
    };
    struct RenderStream {
        StreamId id;
        std::vector<Segment> segments;
        std::optional<std::int64_t> closedFrame;
    };

    [[nodiscard]] std::int64_t frameNow() const;
    void forgetOldSounds(std::int64_t now);
    [[nodiscard]] RenderStream* findStream(StreamId id);
    [[nodiscard]] const RenderStream* findStream(StreamId id) const;

    const std::shared_ptr<Clock> clock_;
    const Clock::time_point epoch_;
    mutable std::mutex mu_;
    std::vector<Playback> playbacks_;
    std::vector<RenderStream> streams_;
    PlaybackId nextId_ = 1;
    StreamId nextStreamId_ = 1;
    bool loopbackSilent_ = false;
};

}  // namespace quorvane::sim
