#include <algorithm>

#include "detect/detector.hpp"

namespace quorvane::detect {
namespace {

// Under the standard rules voice counts once VoiceMinSec of it falls within this span, however
// it is broken up: "もしもし、はい、山田クリニックです。" pauses at every comma for longer than
// the run of version 1.2.0 bridged, and a person who says a short greeting, waits and asks
// "もしもし？" must still be heard. Three seconds missed such people; no tone, announcement or
// line noise in our recordings came near a second of voice within five.
constexpr std::size_t kVoiceSpanFrames = 250;  // 5 s

// A person may answer with one short word ("はい", "もしもし") and wait for the caller. After
// ringing, that much voice followed by the answer pause is heard as voice too: a tone's edges
// leave a frame or two of voice, never a fraction of a second, and announcements talk on.
constexpr double kShortAnswerShare = 0.3;  // of VoiceMinSec

}  // namespace

void Detector::trackVoice(FrameKind kind) {
    const bool voice = kind == FrameKind::Voice;
    quietFrames_ = voice ? 0 : quietFrames_ + 1;
    // A vowel can pass for a frame or two of tone; only a tone that lasts starts the count again.
    voiceSinceTone_ = inLastingTone() ? 0 : voiceSinceTone_ + (voice ? 1 : 0);
    if (usesV12Rules(cfg_)) {
        trackVoiceRun(voice);
    } else if (!voiceDetected_) {
        // A running count of the voice frames within the span. The frame is already in the
        // history, so the one leaving the span lies kVoiceSpanFrames before it.
        voiceFrames_ += voice ? 1 : 0;
        if (hist_.size() > kVoiceSpanFrames && hist_.voice(hist_.size() - 1 - kVoiceSpanFrames)) {
            --voiceFrames_;
        }
    } else if (voice) {
        ++voiceFrames_;
    }
    if (!voiceDetected_ && (secs(voiceFrames_) >= cfg_.VoiceMinSec || heardShortAnswer())) {
        voiceDetected_ = true;
        // Voice before any tone is the mark of a recorded announcement answering in the network.
        voiceBeforeRng_ = !anyTone_;
    }
}

bool Detector::heardShortAnswer() const {
    if (usesV12Rules(cfg_) || !anyTone_ || quietFrames_ < kAnswerPauseFrames) {
        return false;
    }
    // Voice of the span that came after the last tone: a ring that follows voice undoes it.
    const std::int64_t answer = std::min(voiceFrames_, voiceSinceTone_);
    return answer > 0 && secs(answer) >= kShortAnswerShare * cfg_.VoiceMinSec;
}

// Version 1.2.0: one run of voice frames that bridges pauses of up to VoiceGapSec.
void Detector::trackVoiceRun(bool voice) {
    if (voice) {
        ++voiceFrames_;
        voiceGap_ = 0;
    } else if (voiceFrames_ > 0) {
        ++voiceGap_;
        if (voiceGap_ > wholeFrames(cfg_.VoiceGapSec)) {
            // Once voice is detected the run keeps adding up for the published voice time.
            if (!voiceDetected_) {
                voiceFrames_ = 0;
            }
            voiceGap_ = 0;
        }
    }
}

}  // namespace quorvane::detect
