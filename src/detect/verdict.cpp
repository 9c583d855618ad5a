#include "detect/detector.hpp"

namespace quorvane::detect {

Status Detector::status() const {
    Status st = last_;
    st.RingCount = ringCount_;
    st.Busy = busy_;
    st.LongTone = longTone_;
    st.VoiceSec = secs(voiceFrames_);
    st.VoiceDetected = voiceDetected_;
    st.VoiceBeforeRng = voiceBeforeRng_;
    st.LastToneOn = lastToneOn_;
    st.LastToneOff = lastToneOff_;
    st.ElapsedSec = secs(frameNo_);
    st.ActiveSec = secs(activeFrames_);
    return st;
}

Verdict Detector::Decide(bool voiceBeforeRing, bool longToneRedial,
                         std::span<const Fingerprint> fingerprints, double holdSec) {
    const Status st = status();
    if (st.Busy) {
        return {VerdictBusy, "話中音を検出"};
    }
    if (longToneRedial && st.LongTone) {
        return {VerdictLongTone, "連続トーンを検出"};
    }
    if (!fingerprints.empty()) {
        auto [name, score] = MatchFingerprints(fingerprints);
        last_.FPName = name;
        last_.FPScore = score;
        if (score >= cfg_.FPThreshold) {
            return {VerdictAnnouncement, "登録音声「" + name + "」と一致"};
        }
    }
    if (st.VoiceDetected) {
        if (voiceBeforeRing && st.VoiceBeforeRng) {
            return {VerdictAnnouncement, "呼出音の前に音声（アナウンス）"};
        }
        // Give registered announcements time to match before a voice counts as an answer.
        if (!fingerprints.empty() && holdSec > st.VoiceSec) {
            return {VerdictNone, "音声を確認中"};
        }
        return {VerdictAnswered, "相手の応答音声を検出"};
    }
    if (st.RingCount > 0) {
        return {VerdictNone, "呼出中"};
    }
    return {VerdictNone, "発信中"};
}

}  // namespace quorvane::detect
