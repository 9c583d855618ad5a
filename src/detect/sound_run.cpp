#include "detect/sound_run.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane::detect {

std::int64_t SoundRun::windowFrom() const {
    if (count_ == 0) {
        return lastVoice_ + 1;
    }
    return window_[(next_ + kWindow - count_) % kWindow].frame;
}

SoundRun::Change SoundRun::push(std::int64_t frameNo, const Frame& frame) {
    if (!frame.voice) {
        return Change::None;
    }
    const bool resumes = lastVoice_ >= 0 && frameNo - lastVoice_ > kGapFrames;
    if (resumes || lastVoice_ < 0) {
        // Music pauses between phrases and its quiet notes sink under the line's floor; after a
        // pause the judgement it had carries on. A chime, or a stretch long gone, does not.
        const bool carry = resumes && nonSpeech_ && frameNo - lastVoice_ <= kCarryGapFrames &&
                           lastVoice_ - nonSpeechFrom_ >= kCarryAfterFrames;
        const std::int64_t from = nonSpeechFrom_;
        const std::size_t heard = nonSpeechVoice_;
        *this = SoundRun{};
        nonSpeech_ = carry;
        nonSpeechFrom_ = carry ? from : 0;
        nonSpeechVoice_ = carry ? heard : 0;
        runFrom_ = frameNo;
        soundFrom_ = frameNo;
    }
    // Sound after a breath of quiet while music plays may be a voice that took over: it is judged
    // on its own frames, not on the notes before the break, while the judgement carries on.
    if (!resumes && nonSpeech_ && lastVoice_ >= 0 && frameNo - lastVoice_ > kFreshGapFrames) {
        count_ = 0;
        steady_ = 0;
        periodic_ = 0;
        next_ = 0;
        changes_ = 0.0;
    }
    lastVoice_ = frameNo;
    // A faint frame tells nothing of its spectrum, but the dip of the level through it does.
    const double change =
        count_ > 0 ? std::min(std::abs(frame.level - lastLevel_), kLargestChangeDb) : 0.0;
    lastLevel_ = frame.level;
    if (frame.faint) {
        return Change::None;
    }
    if (count_ == kWindow) {
        steady_ -= window_[next_].steady ? 1 : 0;
        periodic_ -= window_[next_].periodic ? 1 : 0;
        changes_ -= window_[next_].change;
    } else {
        ++count_;
    }
    window_[next_] = Entry{
        .frame = frameNo, .steady = frame.steady, .periodic = frame.periodic, .change = change};
    steady_ += frame.steady ? 1 : 0;
    periodic_ += frame.periodic ? 1 : 0;
    changes_ += change;
    const double meanChange = changes_ / static_cast<double>(count_);
    const bool flat = count_ == kWindow && meanChange < kFlatChangeDb;
    const bool lively = meanChange >= kLivelyChangeDb;
    // A voice has voiced syllables; a rustle or a crumple has no pitch at all.
    const bool unpitched = count_ == kWindow && periodic_ < kPeriodicToStay;
    const bool pitched = periodic_ * kWindow >= kPeriodicToReturn * count_;
    next_ = (next_ + 1) % kWindow;

    if (nonSpeech_) {
        ++nonSpeechVoice_;
    }
    if (count_ < kJudgeAfter) {
        return Change::None;
    }
    // Before the window is full the thresholds scale with what it holds. Sound whose level hardly
    // moves for half a second is no voice either, whatever its harmonics do, nor is sound that
    // hardly ever repeats its wave.
    if (!nonSpeech_ && (steady_ * kWindow >= kSteadyToTurn * count_ || flat || unpitched)) {
        nonSpeech_ = true;
        nonSpeechFrom_ = runFrom_;
        nonSpeechVoice_ = 0;
        return Change::BecameNonSpeech;
    }
    // Music has unsteady moments of its own (a drum, a run of quick notes); once it has played
    // for a second only a voice that holds nothing still turns it back, and only a voice that
    // rises and falls with its syllables and is voiced in some of them.
    const std::size_t back = nonSpeechVoice_ >= kSettledAfter ? kSettledReturn : kSteadyToReturn;
    if (nonSpeech_ && steady_ * kWindow < back * count_ && lively && pitched) {
        nonSpeech_ = false;
        runFrom_ = frameNo;
        return Change::BecameSpeech;
    }
    return Change::None;
}

}  // namespace quorvane::detect
