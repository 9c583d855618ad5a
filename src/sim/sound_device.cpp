/*
 * Models an output device as a record of what played when. Playbacks and stream writes are stored
 * with frame positions taken from the clock, and mixPeriod() later computes a period from that
 * record. periodsDone() tells which periods are over; the one in progress can still change. mu_
 * guards the lists, the id counters and the loopback switch, and findStream() and
 * forgetOldSounds() expect the caller to hold it.
 */
#include "sim/sound_device.hpp"

#include <algorithm>

namespace quorvane::sim {
namespace {

// Ended playbacks are kept this long, so that a capture lagging behind still hears their end.
constexpr std::int64_t kKeepEndedFrames = 10 * kLineRate;

}  // namespace

SimSoundDevice::SimSoundDevice(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), epoch_(clock_->now()) {}

std::int64_t SimSoundDevice::frameNow() const {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->now() - epoch_).count();
    // Multiplying before dividing keeps fractions of a second: 25 ms gives kLineRate / 40 frames,
    // which is two and a half periods.
    return elapsed * kLineRate / 1'000'000'000;
}

void SimSoundDevice::forgetOldSounds(std::int64_t now) {
    // A playback without an end is kept however old it is.
    std::erase_if(playbacks_, [now](const Playback& p) {
        return p.endFrame && *p.endFrame + kKeepEndedFrames < now;
    });
    for (RenderStream& stream : streams_) {
        std::erase_if(stream.segments, [now](const Segment& segment) {
            return segment.endFrame() + kKeepEndedFrames < now;
        });
    }
    // A closed stream goes only once its last segment has aged out; an open one stays even when
    // empty, because its id can still be written to.
    std::erase_if(streams_, [now](const RenderStream& stream) {
        return stream.closedFrame && stream.segments.empty();
    });
}

SimSoundDevice::RenderStream* SimSoundDevice::findStream(StreamId id) {
    const auto found = std::ranges::find(streams_, id, &RenderStream::id);
    return found == streams_.end() ? nullptr : &*found;
}

const SimSoundDevice::RenderStream* SimSoundDevice::findStream(StreamId id) const {
    const auto found = std::ranges::find(streams_, id, &RenderStream::id);
    return found == streams_.end() ? nullptr : &*found;
}

SimSoundDevice::PlaybackId SimSoundDevice::play(std::shared_ptr<const CallSound> sound) {
    std::lock_guard lock(mu_);
    const std::int64_t now = frameNow();
    forgetOldSounds(now);
    const PlaybackId id = nextId_++;
    playbacks_.push_back({id, std::move(sound), now, std::nullopt});
    return id;
}

void SimSoundDevice::stop(PlaybackId id) {
    std::lock_guard lock(mu_);
    for (Playback& p : playbacks_) {
        // The first end stands: a second stop() must not move it later and lengthen what was
        // already heard.
        if (p.id == id && !p.endFrame) {
            p.endFrame = frameNow();
        }
    }
}

SimSoundDevice::StreamId SimSoundDevice::openStream() {
    std::lock_guard lock(mu_);
    forgetOldSounds(frameNow());
    const StreamId id = nextStreamId_++;
    streams_.push_back({id, {}, std::nullopt});
    return id;
}

void SimSoundDevice::writeStream(StreamId id, std::span<const float> interleaved) {
    std::lock_guard lock(mu_);
    RenderStream* stream = findStream(id);
    if (stream == nullptr || stream->closedFrame) {
        return;
    }
    const std::int64_t now = frameNow();
    // Leaves out an incomplete frame at the end: of 5 samples, 4 are kept.
    const std::size_t whole = interleaved.size() - interleaved.size() % kChannels;
    // If the last segment ends at 1000 and now is 900 or 1000, the samples continue it from 1000;
    // at 1200 a new segment starts, leaving 200 frames silent.
    if (stream->segments.empty() || stream->segments.back().endFrame() < now) {
        stream->segments.push_back({now, {}});  // all played: the new frames start now
    }
    auto& samples = stream->segments.back().interleaved;
    samples.insert(samples.end(), interleaved.begin(),
                   interleaved.begin() + static_cast<std::ptrdiff_t>(whole));
}

std::int64_t SimSoundDevice::queuedFrames(StreamId id) const {
    std::lock_guard lock(mu_);
    const RenderStream* stream = findStream(id);
    if (stream == nullptr || stream->closedFrame || stream->segments.empty()) {
        return 0;
    }
    // Only the last segment can hold unplayed frames, as a new one is begun only after the
    // previous one has ended.
    return std::max<std::int64_t>(0, stream->segments.back().endFrame() - frameNow());
}

void SimSoundDevice::closeStream(StreamId id) {
    std::lock_guard lock(mu_);
    RenderStream* stream = findStream(id);
    if (stream == nullptr || stream->closedFrame) {
        return;
    }
    const std::int64_t now = frameNow();
    stream->closedFrame = now;
    for (Segment& segment : stream->segments) {
        // Cuts the segment at now: a start of 1000, 480 frames and now at 1100 leave 100 frames,
        // or 200 samples. Frames already played stay for a capture that is behind.
        if (segment.endFrame() > now) {
            segment.interleaved.resize(static_cast<std::size_t>(
                std::max<std::int64_t>(0, now - segment.startFrame) * kChannels));
        }
    }
    std::erase_if(stream->segments,
                  [](const Segment& segment) { return segment.interleaved.empty(); });
}

void SimSoundDevice::setLoopbackSilent(bool silent) {
    std::lock_guard lock(mu_);
    loopbackSilent_ = silent;
}

std::int64_t SimSoundDevice::periodsDone() const {
    std::lock_guard lock(mu_);
    // Rounds down, so the period in progress is not counted: a result of n means periods 0 to n -
    // 1 are complete.
    return frameNow() / kPeriodFrames;
}

bool SimSoundDevice::mixPeriod(std::int64_t period, std::span<float> interleaved) const {
    std::lock_guard lock(mu_);
    const std::int64_t first = period * kPeriodFrames;
    const std::int64_t last = first + kPeriodFrames;  // exclusive
    bool any = false;
    // Looked at when a period is mixed, not when it played, so the switch also affects past
    // periods not yet fetched.
    if (loopbackSilent_) {
        return false;
    }
    for (const Playback& p : playbacks_) {
        // A running playback counts as lasting to the end of this period. Ranges are half-open, so
        // one that ends exactly at first does not belong here.
        const std::int64_t end = p.endFrame.value_or(last);
        if (p.startFrame >= last || end <= first) {
            continue;
        }
        // Clearing waits for the first overlap, which leaves the span untouched on a false return.
        // Overlap alone counts: a sound whose samples are all zero still makes the result true.
        if (!any) {
            std::fill(interleaved.begin(), interleaved.end(), 0.0f);
            any = true;
        }
        for (std::int64_t frame = std::max(first, p.startFrame); frame < std::min(last, end);
             ++frame) {
            const float sample = p.sound->sampleAt(frame - p.startFrame);
            const auto at = static_cast<std::size_t>((frame - first) * kChannels);
            for (int c = 0; c < kChannels; ++c) {
                // The same sample goes to both channels. Sums are not limited, so overlapping
                // sounds can exceed the range of each one alone.
                interleaved[at + static_cast<std::size_t>(c)] += sample;
            }
        }
    }
    for (const RenderStream& stream : streams_) {
        for (const Segment& segment : stream.segments) {
            const std::int64_t from = std::max(first, segment.startFrame);
            const std::int64_t to = std::min(last, segment.endFrame());
            if (from >= to) {
                continue;
            }
            if (!any) {
                std::fill(interleaved.begin(), interleaved.end(), 0.0f);
                any = true;
            }
            for (std::int64_t frame = from; frame < to; ++frame) {
                // The same frame has two offsets: when a segment starts 40 frames into the period,
                // its first frame has in = 0 and at = 80.
                const auto in = static_cast<std::size_t>((frame - segment.startFrame) * kChannels);
                const auto at = static_cast<std::size_t>((frame - first) * kChannels);
                for (int c = 0; c < kChannels; ++c) {
                    interleaved[at + static_cast<std::size_t>(c)] +=
                        segment.interleaved[in + static_cast<std::size_t>(c)];
                }
            }
        }
    }
    return any;
}

bool SimSoundDevice::playing() const {
    std::lock_guard lock(mu_);
    return std::any_of(playbacks_.begin(), playbacks_.end(),
                       [](const Playback& p) { return !p.endFrame; });
}

}  // namespace quorvane::sim
