#include <cstdlib>

#include "detect/detector.hpp"

namespace quorvane::detect {
namespace {

constexpr int kPitchToleranceBins = 2;
constexpr std::int64_t kToneEndFrames = 3;  // a third non-continuing frame ends the tone
constexpr double kMinSegmentSec = 0.12;     // shorter blips are not tones
constexpr double kAnyToneSec = 0.25;
constexpr double kBusyCheckSec = 0.2;
// A tone this long amid sound is a held note: the tone-like tail of a vowel fading into the
// line's quiet lasted 0.14 s at most in our recorded announcements.
constexpr double kHeldNoteSec = 0.18;

bool samePitch(int a, int b) {
    return std::abs(a - b) <= kPitchToleranceBins;
}

}  // namespace

void Detector::trackTone(FrameKind kind, int bin) {
    const bool tone = kind == FrameKind::Tone;
    if (cur_) {
        if (tone && samePitch(bin, cur_->bin)) {
            nonToneRun_ = 0;
        } else {
            const std::int64_t bridged = nonToneRun_;
            nonToneRun_ = bridged + 1;
            // A different pitch ends the tone at once; silence or voice only after three frames.
            if (nonToneRun_ >= kToneEndFrames || tone) {
                cur_->endFrame = frameNo_ - bridged;
                finishSeg(*cur_);
                cur_.reset();
                nonToneRun_ = 0;
            }
        }
        if (cur_) {
            // The frames bridged after the newest tone frame are not tone (version 1.2.0
            // counted them).
            const std::int64_t bridged = usesV12Rules(cfg_) ? 0 : nonToneRun_;
            const double d = secs(frameNo_ - bridged - cur_->startFrame + 1);
            if (d >= kHeldNoteSec && run_.sounding(cur_->startFrame)) {
                noteAmidSound_ = run_.soundFrom();
            }
            if (d >= cfg_.LongToneSec) {
                longTone_ = true;
            }
            if (d >= kAnyToneSec) {
                anyTone_ = true;
            }
            checkBusyEarly(d);
        }
    }
    if (!cur_ && tone) {
        cur_ = ToneSeg{.startFrame = frameNo_, .endFrame = -1, .bin = bin};
        nonToneRun_ = 0;
        gapVoiceBefore_ = gapVoice_;
    } else if (!cur_ && kind == FrameKind::Voice) {
        ++gapVoice_;
    }
}

bool Detector::inLastingTone() const {
    return cur_ && secs(frameNo_ - cur_->startFrame + 1) >= kAnyToneSec;
}

void Detector::finishSeg(const ToneSeg& seg) {
    const double length = secs(seg.endFrame - seg.startFrame);
    if (length < kMinSegmentSec) {
        return;
    }
    if (!segs_.empty()) {
        lastToneOff_ = secs(seg.startFrame - segs_.back().endFrame);
    }
    lastToneOn_ = length;
    if (length >= kAnyToneSec) {
        anyTone_ = true;
    }
    segs_.push_back(seg);
    gapVoice_ = 0;
    if (segs_.size() > kMaxSegments) {
        segs_.erase(segs_.begin());
    }
    // Ringing is judged on the on-time alone: networks differ in pitch and in the pause.
    if (length >= cfg_.RingOnMin && length <= cfg_.RingOnMax) {
        ++ringCount_;
    }
}

// The busy tone is recognised 0.2 s into its second burst: one burst and one gap of busy length
// before it, at the same pitch.
void Detector::checkBusyEarly(double d) {
    if (busy_ || segs_.empty() || d < kBusyCheckSec) {
        return;
    }
    const ToneSeg& prev = segs_.back();
    const double on = secs(prev.endFrame - prev.startFrame);
    const double off = secs(cur_->startFrame - prev.endFrame);
    if (on >= cfg_.BusyOnMin && on <= cfg_.BusyOnMax && off >= cfg_.BusyOffMin &&
        off <= cfg_.BusyOffMax && samePitch(prev.bin, cur_->bin) &&
        (usesV12Rules(cfg_) || busyCadenceStandsAlone(prev))) {
        busy_ = true;
    }
}

// Under the standard rules the bursts of a busy tone keep one pitch within a bin and its gaps
// are the line's quiet. The notes of a melody, or a beep followed by the ringing tone, can keep
// a busy cadence too, but with sound between them or around them.
bool Detector::busyCadenceStandsAlone(const ToneSeg& prev) const {
    const std::int64_t gap = cur_->startFrame - prev.endFrame;
    const bool musicSounding = run_.nonSpeech() && run_.sounding(frameNo_);
    return std::abs(prev.bin - cur_->bin) <= 1 && 2 * gapVoiceBefore_ <= gap && !musicSounding;
}

}  // namespace quorvane::detect
