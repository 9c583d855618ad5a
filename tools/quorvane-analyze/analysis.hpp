#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "detect/detector.hpp"
#include "quorvane-analyze/analyze_options.hpp"
#include "quorvane-analyze/event_lines.hpp"

namespace quorvane::tools {

using EmitFn = std::function<void(const Json&)>;
// Fills the span with the next mono samples and returns how many it gave; 0 at the end.
using ReadFn = std::function<std::size_t(std::span<float>)>;

// The call watch's wait for more voice while fingerprints are registered.
inline constexpr double kVoiceHoldSec = 2.2;
// The call watch asks for a verdict every 50 ms of audio.
inline constexpr int kBlocksPerSecond = 20;
// Fingerprints are cut as the page's live registration cuts them.
inline constexpr double kFingerprintMaxSec = 12.0;

// Notices what changed in the detector since the last look and reports it as events.
class EventTracker {
  public:
    // Tone segments, busy, ring count, continuous tone, voice, chimes and music.
    void afterFrames(const detect::Detector& detector, double t, const EmitFn& emit);
    // The fingerprint match that the last Decide stored.
    void afterDecide(const detect::Detector& detector, double t, const EmitFn& emit);

  private:
    std::int64_t lastSegStart_ = -1;
    bool busy_ = false;
    bool longTone_ = false;
    bool voice_ = false;
    std::int64_t ringCount_ = 0;
    detect::SoundKind sound_ = detect::SoundKind::Speech;
    bool ringingByMusic_ = false;
    std::string fpName_;
    double fpBest_ = 0;
};

// Pushes all of `read` into `detector` in 50 ms blocks (or frame by frame with
// options.frames, reporting each frame), asks Decide after every block, and emits the events.
// Stops at the first verdict that is not 0 unless options.full. Emits the verdict line last.
void analyze(detect::Detector& detector, const ReadFn& read,
             std::span<const detect::Fingerprint> fingerprints, const AnalyzeOptions& options,
             const EmitFn& emit);

}  // namespace quorvane::tools
