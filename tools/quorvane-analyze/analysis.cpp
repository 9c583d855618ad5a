/*
 * Runs a detector over a sound source in blocks and turns its changing state into JSON events.
 * analyze fills a block through readFully, pushes it, lets an EventTracker compare the detector
 * with what it saw before, then asks for a verdict. The tracker's memory spans the whole run, so a
 * second run needs a new one. The fingerprint look has to follow Decide, because Decide stores the
 * match it reads.
 */
#include "quorvane-analyze/analysis.hpp"

#include <optional>
#include <vector>

namespace quorvane::tools {

namespace {

// Bin k of an N-point transform lies at k × rate / N: with a rate of 8000 and N = 800, bin 40 is
// 400 Hz. The cast comes first so that no integer division cuts off the fraction.
double binHz(const detect::Detector& detector, int bin) {
    return static_cast<double>(bin) * detector.config().SampleRate / detector.fftN();
}

// Reads until `out` is full or the source ends; returns how many samples it got.
std::size_t readFully(const ReadFn& read, std::span<float> out) {
    std::size_t got = 0;
    // A short read is not taken for the end; only a read of 0 is. analyze relies on this when it
    // treats a block that is not full as the last one.
    while (got < out.size()) {
        const std::size_t n = read(out.subspan(got));
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

}  // namespace

void EventTracker::afterFrames(const detect::Detector& detector, double t, const EmitFn& emit) {
    for (const detect::ToneSeg& seg : detector.segments()) {
        // Starting from -1 lets a segment at frame 0 through. Segments already reported are still
        // in the list at the next look and are skipped by their start.
        if (seg.startFrame > lastSegStart_) {
            emit(toneEvent(t, seg, binHz(detector, seg.bin)));
            lastSegStart_ = seg.startFrame;
        }
    }
    const detect::Status st = detector.status();
    // Busy, long tone, music ringing and voice latch: each is reported once per run, even if the
    // detector's flag drops and rises again.
    if (st.Busy && !busy_) {
        busy_ = true;
        emit(busyEvent(t));
    }
    // The count can grow by more than one between looks; report every step.
    while (ringCount_ < st.RingCount) {
        // A jump from 1 to 3 emits counts 2 and 3, both with the same t.
        ++ringCount_;
        emit(ringEvent(t, ringCount_));
    }
    if (st.LongTone && !longTone_) {
        longTone_ = true;
        emit(longToneEvent(t));
    }
    // A stretch judged a chime may go on to be judged music; each judgement is reported once.
    if (detector.soundKind() != sound_) {
        sound_ = detector.soundKind();
        // A return to Speech is remembered but not reported, so a later chime counts as a change
        // again.
        if (sound_ != detect::SoundKind::Speech) {
            emit(soundEvent(t, sound_));
        }
    }
    if (detector.ringingByMusic() && !ringingByMusic_) {
        ringingByMusic_ = true;
        emit(musicRingingEvent(t));
    }
    if (st.VoiceDetected && !voice_) {
        voice_ = true;
        emit(voiceEvent(t, st.VoiceBeforeRng, st.VoiceSec));
    }
}

void EventTracker::afterDecide(const detect::Detector& detector, double t, const EmitFn& emit) {
    const detect::Status st = detector.status();
    // Scores move a little on every block; only a new name or a rise of a hundredth counts.
    const double score = roundTo(st.FPScore, 2);
    // After 0.81, a score of 0.814 rounds to 0.81 and stays quiet, while 0.816 rounds to 0.82 and
    // is reported. A new name replaces the best score even with a lower one.
    if (st.FPName != fpName_ || score > fpBest_) {
        fpName_ = st.FPName;
        fpBest_ = score;
        emit(fingerprintEvent(t, st.FPName, st.FPScore));
    }
}

void analyze(detect::Detector& detector, const ReadFn& read,
             std::span<const detect::Fingerprint> fingerprints, const AnalyzeOptions& options,
             const EmitFn& emit) {
    const std::int64_t rate = detector.config().SampleRate;
    EventTracker tracker;
    // The extra sample is room for the longer blocks: at 11025 Hz they run 551, 551, 551, 552.
    std::vector<float> block(static_cast<std::size_t>(rate / kBlocksPerSecond + 1));
    std::int64_t pushed = 0;  // samples so far
    std::int64_t blockNo = 0;
    std::optional<Json> verdictLine;
    detect::Verdict latest;
    bool decided = false;
    const auto now = [&] { return static_cast<double>(pushed) / static_cast<double>(rate); };

    while (!verdictLine || options.full) {
        // Block k ends at sample (k + 1) × rate / 20 exactly, so no drift builds up at rates
        // that are not a multiple of 20.
        const std::int64_t end = (blockNo + 1) * rate / kBlocksPerSecond;
        const std::span<float> want(block.data(), static_cast<std::size_t>(end - pushed));
        const std::size_t got = readFully(read, want);
        if (got == 0) {
            break;
        }
        std::span<const float> samples = want.first(got);
        if (options.frames) {
            while (!samples.empty()) {
                // Cutting each push at the frame's end lets at most one frame complete per push,
                // so lastFrame is the frame numbered `before`. With a frameLen of 160 and 100
                // samples pending, the chunk is at most 60.
                const std::size_t toFrame =
                    static_cast<std::size_t>(detector.frameLen()) - detector.pendingSamples();
                const auto chunk = samples.first(std::min(toFrame, samples.size()));
                const std::int64_t before = detector.frameNo();
                detector.Push(chunk);
                pushed += static_cast<std::int64_t>(chunk.size());
                samples = samples.subspan(chunk.size());
                if (detector.frameNo() != before) {
                    emit(frameEvent(now(), before, detector.lastFrame(),
                                    binHz(detector, detector.lastFrame().peakBin)));
                    tracker.afterFrames(detector, now(), emit);
                }
            }
        } else {
            detector.Push(samples);
            pushed += static_cast<std::int64_t>(samples.size());
            tracker.afterFrames(detector, now(), emit);
        }
        ++blockNo;

        latest = detector.Decide(options.voiceBeforeRing, options.longToneRedial, fingerprints,
                                 kVoiceHoldSec);
        decided = true;
        if (!fingerprints.empty()) {
            tracker.afterDecide(detector, now(), emit);
        }
        // The event is built at once, which freezes the time and status of the first verdict; with
        // options.full later verdicts are dropped.
        if (latest.code != detect::VerdictNone && !verdictLine) {
            verdictLine = verdictEvent(latest, now(), detector.status());
        }
        if (got < want.size()) {
            break;
        }
    }
    if (!verdictLine) {
        // Only a source without samples gets here undecided; it still yields a verdict line, at t
        // = 0.
        if (!decided) {
            latest = detector.Decide(options.voiceBeforeRing, options.longToneRedial, fingerprints,
                                     kVoiceHoldSec);
        }
        verdictLine = verdictEvent(latest, now(), detector.status());
    }
    emit(*verdictLine);
}

}  // namespace quorvane::tools
