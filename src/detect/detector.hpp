#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detect/alignment_watch.hpp"
#include "detect/band_history.hpp"
#include "detect/band_noise.hpp"
#include "detect/bands.hpp"
#include "detect/config.hpp"
#include "detect/fft.hpp"
#include "detect/fingerprint.hpp"
#include "detect/frame_time.hpp"
#include "detect/level_floor.hpp"
#include "detect/low_band.hpp"
#include "detect/sound_run.hpp"
#include "detect/spectral_steadiness.hpp"
#include "detect/status.hpp"

namespace quorvane::detect {

enum class FrameKind { Silence = 0, Tone = 1, Voice = 2 };

// "無音", "トーン" or "音声": the kind as shown in the status record.
[[nodiscard]] std::string_view kindLabel(FrameKind kind);

// What a stretch of sound that is not tone was judged, under the standard rules.
enum class SoundKind { Speech = 0, Chime = 1, Music = 2 };
// "効果音" and "音楽" as the status record shows them; a speech stretch keeps its frame kind.
inline constexpr std::string_view kChimeLabel = "効果音";
inline constexpr std::string_view kMusicLabel = "音楽";

// A run of tone frames of one pitch.
struct ToneSeg {
    std::int64_t startFrame = 0;
    std::int64_t endFrame = -1;  // first frame after the tone; −1 while it runs
    int bin = 0;                 // peak bin of the frame that started it

    bool operator==(const ToneSeg&) const = default;
};

// The measurements of one analysed frame.
struct FrameInfo {
    double levelDB = 0;
    int peakBin = 0;
    double tonalRatio = 0;
    FrameKind kind = FrameKind::Silence;
    // Likeness of the spectrum above 800 Hz to the one 100 ms before (standard rules only), for
    // analysis: the 20 ms frame's bins are too coarse to tell a gliding voice from a held note.
    SpectralSteadiness::Likeness steadiness;
    // Likeness of the harmonics below 800 Hz to those 100 ms before (standard rules only): a
    // held note keeps them, a voice's gliding pitch moves them.
    double harmonics = 0;
    // How periodic the sound below 800 Hz is at a voice's pitch (standard rules only): a voiced
    // syllable or a note repeats its wave, noise does not.
    double periodicity = 0;
    // The kind as published: the frame kind's label, or "効果音"/"音楽" for a voice frame of a
    // stretch judged so.
    std::string_view label;
};

// Streaming call-progress analyser: mono float samples in, 20 ms frames classified as silence,
// tone or voice, tone cadence and voice runs followed, a verdict per call attempt.
// Not thread-safe: its owner serialises every call.
class Detector {
  public:
    explicit Detector(const Config& cfg);

    // Takes any number of samples; analyses every whole frame and keeps the rest for later.
    void Push(std::span<const float> samples);
    // Starts over as if newly constructed with the same Config.
    void Reset();

    [[nodiscard]] Status status() const;
    // Judges the attempt so far. Changes only the fingerprint fields of the published record.
    [[nodiscard]] Verdict Decide(bool voiceBeforeRing, bool longToneRedial,
                                 std::span<const Fingerprint> fingerprints, double holdSec);
    // Best correlation of the newest window of history against every stretch of every
    // fingerprint: (name, score), or ("", 0) when nothing usable matched.
    [[nodiscard]] std::pair<std::string, double> MatchFingerprints(
        std::span<const Fingerprint> fingerprints) const;
    // Cuts a fingerprint from the live history.
    [[nodiscard]] std::optional<Fingerprint> Capture(std::string name, double maxSec) const;
    [[nodiscard]] Snapshot snapshot() const;

    [[nodiscard]] const Config& config() const { return cfg_; }
    [[nodiscard]] int frameLen() const { return frameLen_; }
    [[nodiscard]] int fftN() const { return fftN_; }
    // Nearest FFT bin of a frequency, kept inside 1 … fftN/2 − 1.
    [[nodiscard]] int hzToBin(double hz) const;
    // FFT bins of the 17 band edges, 200 Hz to 4 kHz.
    [[nodiscard]] const std::array<int, kBandCount + 1>& bandIdx() const { return bandIdx_; }

    // Frames analysed since construction or reset.
    [[nodiscard]] std::int64_t frameNo() const { return frameNo_; }
    [[nodiscard]] std::int64_t activeFrames() const { return activeFrames_; }
    [[nodiscard]] std::size_t pendingSamples() const { return pending_.size(); }
    // Measurements of the newest frame (all zero before the first).
    [[nodiscard]] const FrameInfo& lastFrame() const { return lastFrame_; }
    // Finished tone segments that were kept, oldest first (at most 16).
    [[nodiscard]] std::span<const ToneSeg> segments() const { return segs_; }
    [[nodiscard]] const std::optional<ToneSeg>& currentSegment() const { return cur_; }
    [[nodiscard]] const BandHistory& history() const { return hist_; }
    // What the newest stretch of sound that is not tone is judged; Speech also when there is none.
    [[nodiscard]] SoundKind soundKind() const { return soundKind_; }
    // Music came before any ringing tone: the line plays it instead of ringing, so the call is
    // ringing (standard rules).
    [[nodiscard]] bool ringingByMusic() const { return ringMusic_; }

  private:
    static constexpr std::size_t kMaxSegments = 16;
    // Under the standard rules a voice that stops and stays quiet this long is a person's: people
    // answer and wait for the caller, announcements talk on.
    static constexpr std::int64_t kAnswerPauseFrames = 60;  // 1.2 s
    // The voice frames of the last five seconds, as counted toward voice under the standard rules.
    static constexpr std::size_t kVoiceSpanFrames = 250;

    void processFrame(std::span<const float> frame);
    [[nodiscard]] FrameKind classify(double level, double ratio, int peak);
    void trackTone(FrameKind kind, int bin);
    void finishSeg(const ToneSeg& seg);
    void checkBusyEarly(double d);
    // A tone is in progress and has lasted long enough to be one (not a vowel's frame or two).
    [[nodiscard]] bool inLastingTone() const;
    void trackVoice(FrameKind kind, double level, double harmonics, double periodicity);
    void trackStandardVoice(bool voice, double level, double harmonics, double periodicity);
    // Counts a voice frame of the span back in: it was the first of a voice that took over.
    void restoreVoice(std::int64_t frame);
    [[nodiscard]] bool busyCadenceStandsAlone(const ToneSeg& prev) const;
    // Takes back the counted voice frames from `from` on: they were music or a chime.
    void withdrawVoice(std::int64_t from);
    // Music long enough to be no chime: ringing before any ringing tone, an answer after one.
    void judgeMusic();
    void trackVoiceRun(bool voice);
    // Voice before any ringing that may still turn out to be the opening of music.
    [[nodiscard]] bool announcementYoung() const;
    [[nodiscard]] bool announcementOnHold() const;
    [[nodiscard]] bool heardShortAnswer() const;
    // Integer part of 50 × FPWindowSec: the matching window and the shortest cut.
    [[nodiscard]] std::int64_t matchWindow() const;
    // The standard rules' matching: each fingerprint's best stretch for the live window, followed
    // from look to look by the alignment watch.
    [[nodiscard]] AlignmentWatch::Look lookForAnnouncements(
        std::span<const Fingerprint> fingerprints);
    // The attempt's verdict after busy and continuous tone; none when only ringing or dialling
    // remains to be told.
    [[nodiscard]] std::optional<Verdict> decideV12(const Status& st, bool voiceBeforeRing,
                                                   std::span<const Fingerprint> fingerprints,
                                                   double holdSec);
    [[nodiscard]] std::optional<Verdict> decideStandard(const Status& st, bool voiceBeforeRing,
                                                        std::span<const Fingerprint> fingerprints,
                                                        double holdSec);
    [[nodiscard]] std::span<const double> spectrum() const { return spectrum_; }

    Config cfg_;
    int rate_ = 0;  // the sample rate the frame geometry is built on
    int frameLen_ = 0;
    int fftN_ = 0;
    std::vector<double> window_;
    std::array<int, kBandCount + 1> bandIdx_{};
    int loBin_ = 0;                 // peak search range, from ToneMinHz …
    int hiBin_ = 0;                 // … to ToneMaxHz
    int sumLo_ = 0;                 // total energy range, 150 Hz …
    int sumHi_ = 0;                 // … to 3800 Hz
    std::vector<double> spectrum_;  // the newest frame's power, sumLo_ … sumHi_
    LevelFloor floor_;
    BandNoise noise_;
    std::vector<float> pending_;
    std::int64_t frameNo_ = 0;
    FftPlan fft_{1};
    std::vector<double> re_;
    std::vector<double> im_;

    std::vector<ToneSeg> segs_;
    std::optional<ToneSeg> cur_;
    std::int64_t nonToneRun_ = 0;
    std::int64_t gapVoice_ = 0;        // voice frames since the newest stored tone ended
    std::int64_t gapVoiceBefore_ = 0;  // … counted when the current tone began
    bool busy_ = false;
    bool longTone_ = false;
    std::int64_t ringCount_ = 0;
    bool anyTone_ = false;
    double lastToneOn_ = 0;
    double lastToneOff_ = 0;
    std::int64_t voiceFrames_ = 0;
    std::int64_t voiceGap_ = 0;
    bool voiceDetected_ = false;
    std::int64_t voiceDetectedAt_ = 0;  // frame at which voiceDetected_ was set
    bool voiceBeforeRng_ = false;
    std::int64_t quietFrames_ = 0;       // frames since the newest voice frame
    std::int64_t voiceSinceTone_ = 0;    // voice frames since the newest tone frame
    std::int64_t voiceSinceFrame_ = -1;  // the frame voiceSinceTone_ last started over at
    std::array<bool, kVoiceSpanFrames> counted_{};  // by frame number modulo the span
    SpectralSteadiness steadiness_{0};
    int steadyFrom_ = 0;  // first bin of spectrum_ that steadiness looks at
    LowBandSpectrum lowBand_;
    SpectralSteadiness harmonics_{LowBandSpectrum::bins(), LowBandSpectrum::kPartialSide};
    SoundRun run_;
    double loudDb_ = -240.0;  // the loudest voice frame lately, falling off with time
    // The levels of the newest frames, by frame number modulo the harmonics' lag (the harmonics
    // are 0 until a frame that far back exists).
    std::array<double, SpectralSteadiness::kLagFrames> lagLevels_{};
    SoundKind soundKind_ = SoundKind::Speech;
    bool ringMusic_ = false;
    // The first frame of the sound stretch a note was held in: a tone too short to be the
    // line's, amid sound (−1 before any).
    std::int64_t noteAmidSound_ = -1;
    bool musicAnswer_ = false;

    std::int64_t activeFrames_ = 0;
    BandHistory hist_;
    AlignmentWatch alignment_;
    std::vector<float> windowShape_;  // scratch of the standard rules' matching
    std::vector<float> printShape_;
    std::vector<StretchScore> stretchScores_;
    std::vector<float> dots_;
    FrameInfo lastFrame_;
    Status last_;
};

}  // namespace quorvane::detect
