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
    return elapsed * kLineRate / 1'000'000'000;
}

SimSoundDevice::PlaybackId SimSoundDevice::play(std::shared_ptr<const CallSound> sound) {
    std::lock_guard lock(mu_);
    const std::int64_t now = frameNow();
    std::erase_if(playbacks_, [now](const Playback& p) {
        return p.endFrame && *p.endFrame + kKeepEndedFrames < now;
    });
    const PlaybackId id = nextId_++;
    playbacks_.push_back({id, std::move(sound), now, std::nullopt});
    return id;
}

void SimSoundDevice::stop(PlaybackId id) {
    std::lock_guard lock(mu_);
    for (Playback& p : playbacks_) {
        if (p.id == id && !p.endFrame) {
            p.endFrame = frameNow();
        }
    }
}

std::int64_t SimSoundDevice::periodsDone() const {
    std::lock_guard lock(mu_);
    return frameNow() / kPeriodFrames;
}

bool SimSoundDevice::mixPeriod(std::int64_t period, std::span<float> interleaved) const {
    std::lock_guard lock(mu_);
    const std::int64_t first = period * kPeriodFrames;
    const std::int64_t last = first + kPeriodFrames;  // exclusive
    bool any = false;
    for (const Playback& p : playbacks_) {
        const std::int64_t end = p.endFrame.value_or(last);
        if (p.startFrame >= last || end <= first) {
            continue;
        }
        if (!any) {
            std::fill(interleaved.begin(), interleaved.end(), 0.0f);
            any = true;
        }
        for (std::int64_t frame = std::max(first, p.startFrame); frame < std::min(last, end);
             ++frame) {
            const float sample = p.sound->sampleAt(frame - p.startFrame);
            const auto at = static_cast<std::size_t>((frame - first) * kChannels);
            for (int c = 0; c < kChannels; ++c) {
                interleaved[at + static_cast<std::size_t>(c)] += sample;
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
