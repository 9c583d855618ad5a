#include <algorithm>

#include "detect/detector.hpp"

namespace quorvane::detect {
namespace {

// Under the standard rules voice counts once VoiceMinSec of it falls within the span of
// kVoiceSpanFrames (5 s), however it is broken up: "もしもし、はい、山田クリニックです。" pauses at
// every comma for longer than the run of version 1.2.0 bridged, and a person who says a short
// greeting, waits and asks "もしもし？" must still be heard. Three seconds missed such people; no
// tone, announcement or line noise in our recordings came near a second of voice within five.

// A person may answer with one short word ("はい", "もしもし") and wait for the caller. After
// ringing, that much voice followed by the answer pause is heard as voice too: a tone's edges
// leave a frame or two of voice, never a fraction of a second, and announcements talk on.
constexpr double kShortAnswerShare = 0.3;  // of VoiceMinSec

// A voice frame whose harmonics below 800 Hz are at least this like those 100 ms before holds
// its pitch: a note or a chime. A voice glides from one syllable to the next and reaches it for a
// frame here and there, on a drawn-out vowel for a few in a row.
constexpr double kHeldHarmonics = 0.6;
// A voice frame this much louder than the frame 100 ms before it began since then: its
// harmonics were compared with a note's tail or the line's noise, not with itself. Taken for
// held, such onsets kept a voice that followed music from turning the judgement back.
constexpr double kOnsetDb = 15.0;

// A voice frame whose sound below 800 Hz repeats at least this well at a voice's pitch period is
// voiced. Over 0.5 s windows of our recorded and synthetic speakers the median share of such
// frames is 88 %; of a crumpling notification sound 8 %.
constexpr double kPeriodicAtLeast = 0.45;

// A voice frame this far below the loudest of the stretch lately is the tail of a note, or a
// breath under the line's noise: it keeps the stretch sounding but tells nothing about it.
constexpr double kFaintBelowDb = 20.0;
constexpr double kLoudFallDbPerFrame = 0.4;  // 20 dB a second

// Music lasts: a stretch judged not speech for this long is no notification chime (the longest
// desktop theme sounds end within about 2.2 s).
constexpr std::int64_t kMusicFrames = 150;      // 3 s
constexpr std::int64_t kHoldMusicFrames = 200;  // 4 s

// The opening of a track can move like a voice for a second before its notes settle.
// Announcements talk on for seconds, so a voice before any ringing whose stretch still holds
// steady frames, or held a note, waits this long for the music judgement before it is called an
// announcement.
constexpr std::int64_t kAnnouncementHoldFrames = 60;  // 1.2 s

}  // namespace

void Detector::trackVoice(FrameKind kind, double level, double harmonics, double periodicity) {
    const bool voice = kind == FrameKind::Voice;
    quietFrames_ = voice ? 0 : quietFrames_ + 1;
    if (usesV12Rules(cfg_)) {
        // A vowel can pass for a frame or two of tone; only a tone that lasts starts the count
        // again.
        voiceSinceTone_ = inLastingTone() ? 0 : voiceSinceTone_ + (voice ? 1 : 0);
        trackVoiceRun(voice);
    } else {
        trackStandardVoice(voice, level, harmonics, periodicity);
    }
    if (!voiceDetected_ && (secs(voiceFrames_) >= cfg_.VoiceMinSec || heardShortAnswer())) {
        voiceDetected_ = true;
        voiceDetectedAt_ = frameNo_;
        // Voice before any tone is the mark of a recorded announcement answering in the network;
        // after music that stood in for the ringing it is the person who picked up.
        voiceBeforeRng_ = !anyTone_ && !ringMusic_;
    }
}

void Detector::trackStandardVoice(bool voice, double level, double harmonics, double periodicity) {
    loudDb_ = std::max(voice ? level : -240.0, loudDb_ - kLoudFallDbPerFrame);
    double& lagLevel = lagLevels_[static_cast<std::size_t>(frameNo_) % lagLevels_.size()];
    const bool onset = level - lagLevel > kOnsetDb;
    lagLevel = level;
    const bool faint = voice && level < loudDb_ - kFaintBelowDb;
    const bool steady = voice && !onset && harmonics >= kHeldHarmonics;
    const SoundRun::Change change =
        run_.push(frameNo_, {.voice = voice,
                             .steady = steady,
                             .periodic = periodicity >= kPeriodicAtLeast,
                             .level = level,
                             .faint = faint});
    if (change == SoundRun::Change::BecameSpeech) {
        // The unsteady frames that turned the judgement back were the first words of the voice.
        run_.forEachUnsteady([this](std::int64_t f) { restoreVoice(f); });
    }
    if (change == SoundRun::Change::BecameNonSpeech) {
        if (announcementYoung()) {
            // The voice that would have made an announcement was the opening of music.
            voiceDetected_ = false;
            voiceBeforeRng_ = false;
            voiceFrames_ = static_cast<std::int64_t>(std::ranges::count(counted_, true));
        }
        withdrawVoice(run_.runFrom());
    }
    // Music and chimes are sound, but never the voice that answers.
    const bool counted = voice && !run_.nonSpeech();
    if (inLastingTone()) {
        voiceSinceTone_ = 0;
        voiceSinceFrame_ = frameNo_;
    } else if (counted) {
        ++voiceSinceTone_;
    }
    // A running count of the counted voice frames within the span; the slot of this frame holds
    // the one leaving it.
    bool& slot = counted_[static_cast<std::size_t>(frameNo_) % kVoiceSpanFrames];
    if (!voiceDetected_) {
        voiceFrames_ += (counted ? 1 : 0) - (slot ? 1 : 0);
    } else if (counted) {
        ++voiceFrames_;
    }
    slot = counted;
    judgeMusic();
}

void Detector::withdrawVoice(std::int64_t from) {
    const auto span = static_cast<std::int64_t>(kVoiceSpanFrames);
    for (std::int64_t f = std::max(from, frameNo_ - span + 1); f < frameNo_; ++f) {
        bool& slot = counted_[static_cast<std::size_t>(f) % kVoiceSpanFrames];
        if (!slot) {
            continue;
        }
        slot = false;
        // Once voice is detected the count only adds up for the published voice time.
        if (!voiceDetected_ && voiceFrames_ > 0) {
            --voiceFrames_;
        }
        if (f > voiceSinceFrame_ && voiceSinceTone_ > 0) {
            --voiceSinceTone_;
        }
    }
}

void Detector::restoreVoice(std::int64_t f) {
    const auto span = static_cast<std::int64_t>(kVoiceSpanFrames);
    if (f <= frameNo_ - span || f >= frameNo_) {
        return;
    }
    bool& slot = counted_[static_cast<std::size_t>(f) % kVoiceSpanFrames];
    if (slot) {
        return;
    }
    slot = true;
    ++voiceFrames_;
    if (f > voiceSinceFrame_) {
        ++voiceSinceTone_;
    }
}

void Detector::judgeMusic() {
    if (!run_.nonSpeech() || !run_.sounding(frameNo_)) {
        soundKind_ = SoundKind::Speech;
        return;
    }
    // Music carries on over its pauses; so does its judgement.
    if (frameNo_ - run_.nonSpeechFrom() + 1 < kMusicFrames) {
        soundKind_ = SoundKind::Chime;
        return;
    }
    soundKind_ = SoundKind::Music;
    if (voiceDetected_) {
        return;
    }
    if (ringCount_ == 0) {
        ringMusic_ = true;
        return;
    }
    // Once the line rang, only music that sounds on without a pause answers: a queue picked up
    // and holds the call. The ringing tone through a mobile codec may sound steady too, and a
    // chime in its pause joins it for a few seconds at most.
    const std::int64_t unbroken = frameNo_ - std::max(run_.soundFrom(), run_.nonSpeechFrom()) + 1;
    if (!ringMusic_ && unbroken >= kHoldMusicFrames) {
        voiceDetected_ = true;
        voiceBeforeRng_ = false;
        musicAnswer_ = true;
    }
}

bool Detector::announcementYoung() const {
    return !usesV12Rules(cfg_) && voiceDetected_ && voiceBeforeRng_ && !anyTone_ &&
           frameNo_ - voiceDetectedAt_ < kAnnouncementHoldFrames;
}

bool Detector::announcementOnHold() const {
    return announcementYoung() && (run_.undecided() || noteAmidSound_ == run_.soundFrom());
}

bool Detector::heardShortAnswer() const {
    // Music that stood in for the ringing is ringing here too: "はい" and a pause after it answers.
    if (usesV12Rules(cfg_) || !(anyTone_ || ringMusic_) || quietFrames_ < kAnswerPauseFrames) {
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
