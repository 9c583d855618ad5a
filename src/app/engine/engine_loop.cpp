#include <chrono>

#include "app/engine/engine.hpp"
#include "app/util/printf_text.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// After hanging up a call window left from before, Phone Link needs a moment to close it.
constexpr auto kLeftoverPause = 1200ms;
// How long a voice must last before it counts as an answer while announcements are
// registered, so that a recorded announcement can be matched first.
constexpr double kVoiceHoldSec = 2.2;

// Truncated to whole nanoseconds; kept inside the range of the count.
std::chrono::nanoseconds toNanoseconds(double seconds) {
    const double ns = seconds * 1e9;
    if (!(ns > 0)) {
        return {};
    }
    if (ns >= 9e18) {
        return std::chrono::nanoseconds(9'000'000'000'000'000'000);
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

// The history's stable code of an outcome label.
std::string_view outcomeCode(std::string_view label) {
    static constexpr std::pair<std::string_view, std::string_view> codes[] = {
        {kOutcomeBusy, "busy"},
        {kOutcomeAnnouncement, "announcement"},
        {kOutcomeLongTone, "longtone"},
        {kOutcomeNoProgress, "noprogress"},
        {kOutcomeRingTimeout, "ringtimeout"},
    };
    for (const auto& [known, code] : codes) {
        if (label == known) {
            return code;
        }
    }
    return label;
}

}  // namespace

void Engine::recordAttempt(const DialNumber& dialled, std::int64_t n, std::string_view outcome,
                           std::string_view why, Clock::time_point dialledAt,
                           const AttemptMeasures& measures) {
    std::string series;
    {
        std::lock_guard lock(mu);
        series = seriesStart;
    }
    app.recordAttempt(
        AttemptRecord{app.clock().now(), dialled.digits, n, std::string(outcome), std::string(why),
                      std::chrono::duration<double>(clock->now() - dialledAt).count(),
                      measures.rings, measures.voiceSec, measures.bestFpScore, std::move(series)});
}

void Engine::resetDetector(const StopSignal& own) {
    if (own.fired()) {
        return;  // the detector may belong to a newer series by now
    }
    audio.With([](detect::Detector& detector) { detector.Reset(); });
}

void Engine::storeSnapshot(const StopSignal& own) {
    std::shared_ptr<const detect::Snapshot> snap;
    audio.With([&](detect::Detector& detector) {
        snap = std::make_shared<const detect::Snapshot>(detector.snapshot());
    });
    std::lock_guard lock(mu);
    // A stopped series still leaves its last attempt for registration, unless a newer series
    // has started since.
    if (stopCh.get() == &own) {
        lastSnap = std::move(snap);
    }
}

bool Engine::waitForSound(const StopSignal& own) {
    const auto since = clock->now();
    bool told = false;
    while (!audio.Info().ok) {
        if (clock->now() - since > kSoundLostLimit) {
            return false;
        }
        if (!told) {
            told = true;
            setSeriesPhase(own, kPhaseDialing, "音声の取り込みを待っています");
        }
        if (!sleep(own, std::chrono::milliseconds(50))) {
            return false;
        }
    }
    return true;
}

void Engine::stopForLostSound(const StopSignal& own, const std::string& prefix, bool inCall) {
    const std::string why = audio.Info().err;
    const std::string advice =
        inCall ? prefix + "通話の音声が聞こえなくなったため、リダイアルを止めました。通話は切っていません。"
                          "スマートフォン連携で通話を確認し、出力デバイス（ヘッドセットやスピーカー）の接続を確かめてください"
               : "通話の音声を取り込めないため、発信せずにリダイアルを止めました。出力デバイス（ヘッドセットやスピーカー）の接続を確かめてください";
    app.log(why.empty() ? advice : advice + "（" + why + "）");
    stopSeries(&own, inCall ? "通話の音声が聞こえなくなりました（通話はそのままです）"
                            : "通話の音声を取り込めません");
    app.eval("onSoundLost(" + jsArg(advice) + ")");
}

void Engine::loop(const std::vector<DialNumber>& numbers,
                  const std::shared_ptr<StopSignal>& stopPtr, const AppConfig& cfg) {
    const StopSignal& stop = *stopPtr;
    const bool voiceBeforeRing = cfg.VoiceBeforeRing;
    const bool longToneRedial = cfg.LongToneRedial;
    const ScreenPoint& hangupPoint = cfg.HangupPos;

    for (;;) {
        std::int64_t n = 0;
        {
            std::lock_guard lock(mu);
            if (!liveLocked(stop)) {
                return;
            }
            n = ++attempt;
        }
        if (cfg.MaxAttempts > 0 && n > cfg.MaxAttempts) {
            stopSeries(&stop, printfText("上限回数（%lld 回）に達しました",
                                         static_cast<long long>(cfg.MaxAttempts)));
            return;
        }
        const DialNumber* dialled = &numbers[static_cast<std::size_t>(n - 1) % numbers.size()];
        {
            std::lock_guard lock(mu);
            if (liveLocked(stop)) {
                number = dialled->shown;
            }
        }
        resetDetector(stop);
        setSeriesPhase(stop, kPhaseDialing, printfText("第 %lld 回", static_cast<long long>(n)));
        // With several numbers every line of an attempt names the one it dialled.
        const std::string prefix = numbers.size() == 1
                                       ? printfText("第 %lld 回: ", static_cast<long long>(n))
                                       : printfText("第 %lld 回（%s）: ", static_cast<long long>(n),
                                                    dialled->shown.c_str());

        bool callEnd = cfg.CallEndPixelCheck && (hangupPoint.Set || hangupPoint.UseUIA);
        if (callEnd && actions.callActive(cfg) == 1) {
            if (stop.fired()) {
                return;  // a stop never hangs up, not even a window left from before
            }
            if (hangupPoint.UseUIA) {
                app.log("前の通話画面が残っているため切断します");
                actions.hangup(cfg);
                if (!sleep(stop, kLeftoverPause)) {
                    return;
                }
            } else {
                // The recorded colour already shows with no call up: the check could never
                // see the window close.
                callEnd = false;
                if (n == 1) {
                    app.log(
                        "注意: 切断ボタン位置の色が発信前と同じため、通話終了の画面判定を使いません"
                        "（通話中に位置を記録し直してください）");
                }
            }
        }
        // The pre-dial check may have waited on the helper; a stop meanwhile must not dial.
        if (stop.fired()) {
            return;
        }
        // A call that cannot be heard cannot be judged: better no call than one hung up blind.
        if (!waitForSound(stop)) {
            if (!stop.fired()) {
                stopForLostSound(stop, prefix, false);
            }
            return;
        }
        resetDetector(stop);

        const auto dialledAt = clock->now();
        AttemptMeasures measures;
        if (auto dialed = actions.dial(cfg, dialled->digits); !dialed) {
            app.log("発信操作に失敗: " + dialed.error().message);
            recordAttempt(*dialled, n, "dialfailed", dialed.error().message, dialledAt, measures);
            // A stopped series finishing its dial must not stop a newer one.
            stopSeries(&stop, "発信操作に失敗しました");
            return;
        }

        const WatchResult result =
            watch(voiceBeforeRing, longToneRedial, stop, callEnd, kVoiceHoldSec, cfg, measures);
        storeSnapshot(stop);

        if (result.outcome == kWatchAnswered) {
            bool answered = false;
            {
                std::lock_guard lock(mu);
                if (liveLocked(stop)) {
                    answered = true;
                    connected = true;
                    running = false;
                    ++counts[std::string(kOutcomeAnswered)];
                    phase = kPhaseConnected;
                    reason = result.detail;
                }
            }
            recordAttempt(*dialled, n, answered ? "answered" : "stopped", result.detail, dialledAt,
                          measures);
            if (!answered) {
                return;
            }
            app.log(prefix + "★ 相手が応答しました（" + result.detail +
                    "）。通話をそのまま続けてください。");
            actions.onConnected(cfg);
            return;
        }
        if (result.outcome == kWatchSoundLost && !stop.fired()) {
            recordAttempt(*dialled, n, "soundlost", result.detail, dialledAt, measures);
            stopForLostSound(stop, prefix, true);
            return;
        }
        if (result.outcome == kWatchStopped || stop.fired()) {
            // Nothing changes after a stop (no hang-up, no line, no phase); the history still
            // learns how the attempt ended.
            recordAttempt(*dialled, n, "stopped", {}, dialledAt, measures);
            return;
        }
        if (result.outcome == kWatchEnded) {
            countOutcome(stop, kOutcomeEnded);
            recordAttempt(*dialled, n, "ended", result.detail, dialledAt, measures);
            app.log(prefix + "通話画面が閉じました（" + result.detail + "）→ 再発信");
        } else {
            countOutcome(stop, result.outcome);
            recordAttempt(*dialled, n, outcomeCode(result.outcome), result.detail, dialledAt,
                          measures);
            app.log(prefix + result.outcome + "（" + result.detail + "）→ 切断して再発信");
            setSeriesPhase(stop, kPhaseHangingUp, result.outcome);
            actions.hangup(cfg);
        }

        setSeriesPhase(stop, kPhaseInterval, printfText("%.1f 秒後に再発信", cfg.IntervalSec));
        if (!sleep(stop, toNanoseconds(cfg.IntervalSec))) {
            return;
        }
    }
}

}  // namespace quorvane
