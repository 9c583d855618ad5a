#include <algorithm>
#include <chrono>

#include "app/engine/engine.hpp"
#include "app/util/printf_text.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr auto kTick = 50ms;
constexpr auto kCallTextEvery = 1s;
constexpr auto kCallTextTimeout = 4s;
// Phone Link draws the call window a moment after the dial returns.
constexpr double kCallEndFromSec = 0.5;
constexpr auto kCallEndEvery = 300ms;
// A window redrawn between two checks must not end the call: absence counts once it lasts.
constexpr auto kGoneFor = 350ms;

const std::string kEndedDetail = "通話画面（切断ボタン）が消えた";

// A periodic tick on the engine's clock. A tick missed while the previous cycle was busy comes
// once, late; the ones after it stay on the original grid.
class Ticker {
  public:
    Ticker(Clock& clock, Clock::time_point start, std::chrono::nanoseconds period)
        : clock_(clock), period_(period), due_(start + period) {}

    // True at the next tick; false when the stop signal fires first (or both are ready).
    [[nodiscard]] bool next(const StopSignal& stop) {
        const auto now = clock_.now();
        if (now < due_ && !clock_.sleep(due_ - now, &stop)) {
            return false;
        }
        if (stop.fired()) {
            return false;
        }
        const auto after = clock_.now();
        due_ += period_;
        if (due_ <= after) {
            due_ += ((after - due_) / period_ + 1) * period_;
        }
        return true;
    }

  private:
    Clock& clock_;
    const std::chrono::nanoseconds period_;
    Clock::time_point due_;
};

std::string outcomeOf(int code) {
    switch (code) {
        case detect::VerdictBusy:
            return std::string(kOutcomeBusy);
        case detect::VerdictAnnouncement:
            return std::string(kOutcomeAnnouncement);
        case detect::VerdictLongTone:
            return std::string(kOutcomeLongTone);
        case detect::VerdictAnswered:
            return std::string(kWatchAnswered);
        default:
            return {};
    }
}

}  // namespace

WatchResult Engine::watch(bool voiceBeforeRing, bool longToneRedial, const StopSignal& stop,
                          bool callEnd, double holdSec, const AppConfig& cfg,
                          AttemptMeasures& measures) {
    const auto t0 = clock->now();
    Ticker ticker(*clock, t0, kTick);
    const bool pollCallText = cfg.DialMethod == "auto";
    // Plain flags beside the times rather than optionals: GCC's -O2 flow analysis misreads
    // optional time points as used before being set.
    bool polled = false;
    Clock::time_point lastPoll{};
    std::string lastCallText;
    bool checked = false;
    Clock::time_point lastCheck{};
    bool windowSeen = false;
    bool gone = false;
    Clock::time_point goneSince{};
    // The time-outs count only time in which the call could be heard: not the spans without
    // sound, nor a sleep of the PC between two ticks.
    std::chrono::nanoseconds unheard{0};
    Clock::time_point lastTick = t0;
    bool soundLost = false;
    Clock::time_point lostSince{};
    std::uint64_t stream = audio.Info().stream;
    bool streamRestarted = false;
    // What this call has shown so far; a detector that starts over forgets it, the watch does not.
    bool rang = false;
    bool progressed = false;

    for (;;) {
        if (!ticker.next(stop)) {
            return {std::string(kWatchStopped), {}};
        }
        const auto tickAt = clock->now();
        if (tickAt - lastTick > kClockGap) {
            unheard += tickAt - lastTick - kTick;
        }
        lastTick = tickAt;

        const AudioInfo sound = audio.Info();
        if (!sound.ok) {
            if (!soundLost) {
                soundLost = true;
                lostSince = tickAt;
                app.log(printfText("\u3000通話の音声が途切れました（%.1f 秒）",
                                   std::chrono::duration<double>(tickAt - t0 - unheard).count()));
            } else if (tickAt - lostSince > kSoundLostLimit) {
                return {std::string(kWatchSoundLost), sound.err};
            }
            setSeriesPhase(stop, rang ? kPhaseRinging : kPhaseDialing, "音声が途切れています");
            continue;  // nothing heard, nothing judged, nothing counted
        }
        if (soundLost) {
            soundLost = false;
            unheard += tickAt - lostSince;
            app.log("\u3000通話の音声が戻りました");
        }
        if (sound.stream != stream) {
            stream = sound.stream;
            streamRestarted = true;
        }
        // A detector that started over after ringing would take the answering voice for an
        // announcement before any ringing: after such a restart voice is only an answer.
        const bool voiceMayBeAnnouncement = voiceBeforeRing && !(streamRestarted && rang);

        detect::Verdict verdict;
        detect::Status status;
        bool musicRings = false;
        // One lock for all, so that the phase and the time-outs see the verdict's moment.
        audio.With([&](detect::Detector& detector) {
            verdict =
                detector.Decide(voiceMayBeAnnouncement, longToneRedial, cfg.Fingerprints, holdSec);
            status = detector.status();
            musicRings = detector.ringingByMusic();
        });
        // A line that plays music instead of the ringing tone is ringing: the ring time-out runs.
        rang = rang || status.RingCount >= 1 || musicRings;
        progressed = progressed || rang || status.VoiceDetected;
        measures.rings = std::max(measures.rings, status.RingCount);
        measures.voiceSec = std::max(measures.voiceSec, status.VoiceSec);
        measures.bestFpScore = std::max(measures.bestFpScore, status.FPScore);
        const auto now = clock->now();
        const double elapsed = std::chrono::duration<double>(now - t0).count();
        const double heard = std::chrono::duration<double>(now - t0 - unheard).count();
        setSeriesPhase(stop, rang ? kPhaseRinging : kPhaseDialing, verdict.reason);

        if (verdict.code != detect::VerdictNone) {
            if (auto outcome = outcomeOf(verdict.code); !outcome.empty()) {
                return {std::move(outcome), verdict.reason};
            }
        }

        if (pollCallText && (!polled || clock->now() - lastPoll >= kCallTextEvery)) {
            polled = true;
            lastPoll = clock->now();
            // Tells the user what Phone Link shows; it never decides the outcome by itself.
            const auto state = helper.Call({{"cmd", "pl_state"}}, kCallTextTimeout);
            if (state && state->InCall) {
                // Automatic dialling ends calls by the call window's own button, so this is the
                // window the end check looks for. A slow helper can answer this poll and the
                // minimise request before the end check first asks: a call the far end closes
                // within seconds would otherwise never be seen, and never seen to end.
                windowSeen = true;
                if (!state->CallText.empty() && state->CallText != lastCallText) {
                    lastCallText = state->CallText;
                    app.log(printfText("\u3000通話ウィンドウ表示: %s（%.1f 秒）",
                                       lastCallText.c_str(), elapsed));
                }
            }
        }

        if (callEnd && elapsed > kCallEndFromSec &&
            (!checked || clock->now() - lastCheck >= kCallEndEvery)) {
            const auto checkedAt = clock->now();
            checked = true;
            lastCheck = checkedAt;
            switch (actions.callActive(cfg)) {
                case 1:
                    windowSeen = true;
                    gone = false;
                    break;
                case 0:
                    if (!windowSeen) {
                        break;  // the call window has not come up yet
                    }
                    if (!gone) {
                        gone = true;
                        goneSince = checkedAt;
                    } else if (checkedAt - goneSince > kGoneFor) {
                        return {std::string(kWatchEnded), kEndedDetail};
                    }
                    break;
                default:
                    break;  // cannot tell: neither confirms nor cancels
            }
        }

        if (cfg.NoProgressTimeout > 0 && !progressed && heard > cfg.NoProgressTimeout) {
            return {std::string(kOutcomeNoProgress),
                    printfText("%.0f 秒間 呼出音も音声もなし", cfg.NoProgressTimeout)};
        }
        if (cfg.RingTimeoutSec > 0 && rang && heard > cfg.RingTimeoutSec) {
            return {std::string(kOutcomeRingTimeout),
                    printfText("%.0f 秒間 応答なし", cfg.RingTimeoutSec)};
        }
    }
}

}  // namespace quorvane
