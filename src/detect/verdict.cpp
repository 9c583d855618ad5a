/*
 * Publishes the detector's state and turns it into a verdict by fixed precedence: busy, long tone,
 * registered announcement, voice, then the progress texts. Decide takes one status snapshot and
 * hands it to the rule set in force. An empty optional from there means nothing to say yet, while
 * a Verdict with VerdictNone is a decision to wait and ends the search. Both rule sets store the
 * fingerprint name and score in last_, where the next status() call picks them up.
 */
#include <optional>
#include <utility>

#include "detect/detector.hpp"

namespace quorvane::detect {
namespace {

std::optional<Verdict> registered(const std::string& name) {
    return Verdict{VerdictAnnouncement, "登録音声「" + name + "」と一致"};
}

}  // namespace

Status Detector::status() const {
    // Starting from last_ keeps the fields not set below, such as the fingerprint name and score.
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
    std::optional<Verdict> verdict =
        usesV12Rules(cfg_) ? decideV12(st, voiceBeforeRing, fingerprints, holdSec)
                           : decideStandard(st, voiceBeforeRing, fingerprints, holdSec);
    if (verdict) {
        return *std::move(verdict);
    }
    if (st.RingCount > 0) {
        return {VerdictNone, "呼出中"};
    }
    if (ringMusic_) {
        return {VerdictNone, "呼出中（音楽）"};
    }
    return {VerdictNone, "発信中"};
}

std::optional<Verdict> Detector::decideV12(const Status& st, bool voiceBeforeRing,
                                           std::span<const Fingerprint> fingerprints,
                                           double holdSec) {
    if (!fingerprints.empty()) {
        auto [name, score] = MatchFingerprints(fingerprints);
        last_.FPName = name;
        // Stored before the threshold test, so a near miss shows in the status as well.
        last_.FPScore = score;
        if (score >= cfg_.FPThreshold) {
            return registered(name);
        }
    }
    if (st.VoiceDetected) {
        // With voiceBeforeRing off, early voice falls through and is treated as an answer.
        if (voiceBeforeRing && st.VoiceBeforeRng) {
            return Verdict{VerdictAnnouncement, "呼出音の前に音声（アナウンス）"};
        }
        // Give registered announcements time to match before a voice counts as an answer.
        if (!fingerprints.empty() && holdSec > st.VoiceSec) {
            // With holdSec at 3, voice of 1.2 s waits here; from 3 s on it counts as an answer.
            return Verdict{VerdictNone, "音声を確認中"};
        }
        return Verdict{VerdictAnswered, "相手の応答音声を検出"};
    }
    return std::nullopt;
}

std::optional<Verdict> Detector::decideStandard(const Status& st, bool voiceBeforeRing,
                                                std::span<const Fingerprint> fingerprints,
                                                double holdSec) {
    bool inProgress = false;
    if (!fingerprints.empty()) {
        const AlignmentWatch::Look look = lookForAnnouncements(fingerprints);
        if (look.matched) {
            last_.FPName = fingerprints[look.matchedPrint].Name;
            last_.FPScore = look.matchedScore;
            return registered(last_.FPName);
        }
        // Clears the name when nothing scored, so that of an earlier look does not linger.
        last_.FPName = look.score > 0.0 ? fingerprints[look.best].Name : std::string();
        last_.FPScore = look.score;
        inProgress = look.inProgress;
    }
    if (st.VoiceDetected) {
        if (voiceBeforeRing && st.VoiceBeforeRng) {
            // This wait ends by itself, because announcementOnHold holds only for a limited number
            // of frames after voice was detected.
            if (announcementOnHold()) {
                return Verdict{VerdictNone, "音声を確認中"};
            }
            return Verdict{VerdictAnnouncement, "呼出音の前に音声（アナウンス）"};
        }
        if (!fingerprints.empty()) {
            // A registered announcement in step with the live audio gets the time it needs.
            if (inProgress) {
                // holdSec does not limit this wait; it lasts as long as the look reports a print
                // in progress.
                return Verdict{VerdictNone, "音声を確認中"};
            }
            // Otherwise it is held for more voice, or until the voice pauses as a person does.
            // Music held that long already: it is the line's hold music.
            if (!musicAnswer_ && holdSec > st.VoiceSec && quietFrames_ < kAnswerPauseFrames) {
                return Verdict{VerdictNone, "音声を確認中"};
            }
        }
        // The code is the same either way; only the reason tells hold music from a person.
        if (musicAnswer_) {
            return Verdict{VerdictAnswered, "応答後の保留音（音楽）を検出"};
        }
        return Verdict{VerdictAnswered, "相手の応答音声を検出"};
    }
    return std::nullopt;
}

}  // namespace quorvane::detect
