#include "detect/detector.hpp"

namespace quorvane::detect {

void Detector::trackVoice(FrameKind kind) {
    const std::int64_t gapLimit = wholeFrames(cfg_.VoiceGapSec);
    if (kind == FrameKind::Voice) {
        ++voiceFrames_;
        voiceGap_ = 0;
    } else if (voiceFrames_ > 0) {
        ++voiceGap_;
        if (voiceGap_ > gapLimit) {
            // Once voice is detected the run keeps adding up for the published voice time.
            if (!voiceDetected_) {
                voiceFrames_ = 0;
            }
            voiceGap_ = 0;
        }
    }
    if (!voiceDetected_ && secs(voiceFrames_) >= cfg_.VoiceMinSec) {
        voiceDetected_ = true;
        // Voice before any tone is the mark of a recorded announcement answering in the network.
        voiceBeforeRng_ = !anyTone_;
    }
}

}  // namespace quorvane::detect
