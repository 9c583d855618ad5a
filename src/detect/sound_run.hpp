#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvane::detect {

// Follows one stretch of sound that is not tone (voice frames, pauses of up to kGapFrames
// bridged) and tells whether it is speech. Music and notification chimes hold their partials
// still, so most of their frames are steady; a voice keeps moving, and unlike noise it is
// voiced: its wave repeats at its pitch. The judgement looks at the
// newest kWindow voice frames and changes with hysteresis, so that a voice that starts over
// music, or right after a chime, is heard as a voice once it dominates.
class SoundRun {
  public:
    static constexpr std::size_t kWindow = 25;             // 0.5 s of voice frames
    static constexpr std::size_t kJudgeAfter = 10;         // voice frames before any judgement
    static constexpr std::int64_t kGapFrames = 25;         // a pause of 0.5 s ends the stretch
    static constexpr std::int64_t kCarryGapFrames = 100;   // music resumes within 2 s …
    static constexpr std::int64_t kCarryAfterFrames = 50;  // … after lasting 1 s
    static constexpr std::int64_t kFreshGapFrames = 10;    // a 0.2 s break: a fresh window
    static constexpr std::size_t kSteadyToTurn = 13;       // of kWindow: not speech
    static constexpr std::size_t kSteadyToReturn = 5;      // of kWindow: speech again …
    static constexpr std::size_t kSettledAfter = 50;       // … but after 1 s of music
    static constexpr std::size_t kSettledReturn = 3;       // only this few
    // A voice rises and falls with its syllables, 2 dB or more from one voice frame to the next
    // on average over half a second; held or evenly played music often moves less than 1 dB.
    static constexpr double kFlatChangeDb = 1.0;      // below: not speech
    static constexpr double kLivelyChangeDb = 1.3;    // at least: may be speech again
    static constexpr double kLargestChangeDb = 20.0;  // an onset counts no more than this
    // Of kWindow voice frames a voice is voiced in half or more (in 1 % of our speakers' windows
    // in 7 or fewer); a crumpling sound in at most 7, mostly 2 or fewer.
    static constexpr std::size_t kPeriodicToStay = 3;    // fewer: not speech
    static constexpr std::size_t kPeriodicToReturn = 8;  // at least: may be speech again

    enum class Change { None, BecameNonSpeech, BecameSpeech };

    // One frame as the stretch sees it.
    struct Frame {
        bool voice = false;     // a voice frame; any other frame is a pause
        bool steady = false;    // its harmonics held since 100 ms before
        bool periodic = false;  // its wave repeats at the period of a voice's pitch
        double level = 0.0;     // dB
        bool faint = false;     // keeps the stretch sounding but is left out of the judgement
    };

    Change push(std::int64_t frameNo, const Frame& frame);

    // Calls `f(frame)` for the unsteady voice frames of the window, oldest first.
    template <typename F>
    void forEachUnsteady(F&& f) const {
        for (std::size_t i = 0; i < count_; ++i) {
            const Entry& e = window_[(next_ + kWindow - count_ + i) % kWindow];
            if (!e.steady) {
                f(e.frame);
            }
        }
    }

    // The stretch is being judged music or a chime.
    [[nodiscard]] bool nonSpeech() const { return nonSpeech_; }
    // Not judged music yet, but its window holds too many steady frames to be sure of speech.
    [[nodiscard]] bool undecided() const {
        return !nonSpeech_ && count_ > 0 && steady_ * kWindow >= kSteadyToReturn * count_;
    }
    // The stretch still sounds at `frameNo`: its newest voice frame is no pause ago.
    [[nodiscard]] bool sounding(std::int64_t frameNo) const {
        return lastVoice_ >= 0 && frameNo - lastVoice_ <= kGapFrames;
    }
    // First frame of the voice frames the current judgement rests on (its window).
    [[nodiscard]] std::int64_t windowFrom() const;
    // First frame of the stretch as judged now: where its sound began, or where it turned.
    [[nodiscard]] std::int64_t runFrom() const { return runFrom_; }
    // First frame of the sound without a pause that the newest voice frame belongs to.
    [[nodiscard]] std::int64_t soundFrom() const { return soundFrom_; }
    // Frame at which the current non-speech stretch began (valid while nonSpeech()).
    [[nodiscard]] std::int64_t nonSpeechFrom() const { return nonSpeechFrom_; }

  private:
    struct Entry {
        std::int64_t frame = 0;
        bool steady = false;
        bool periodic = false;
        double change = 0.0;  // dB from the voice frame before it in the window
    };

    std::array<Entry, kWindow> window_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::size_t steady_ = 0;
    std::size_t periodic_ = 0;
    double changes_ = 0.0;
    double lastLevel_ = 0.0;
    std::int64_t lastVoice_ = -1;
    std::int64_t runFrom_ = 0;
    std::int64_t soundFrom_ = 0;
    bool nonSpeech_ = false;
    std::size_t nonSpeechVoice_ = 0;  // voice frames since it turned
    std::int64_t nonSpeechFrom_ = 0;
};

}  // namespace quorvane::detect
