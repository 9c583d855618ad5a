#pragma once

// The engine room: the redial series (here, with the attempt loop in engine_loop.cpp and the call
// watch in call_watch.cpp), number handling, and CallActions, through which it acts on Phone
// Link. It uses application, settings and util, of audio only the AudioMonitor and of helper only
// HelperCalls and the protocol; never phone_link or shell.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application/app.hpp"
#include "app/audio/audio_monitor.hpp"
#include "app/engine/call_actions.hpp"
#include "app/engine/phone_number.hpp"
#include "app/helper/helper_calls.hpp"
#include "app/history/attempt_history.hpp"
#include "app/settings/config.hpp"
#include "app/util/clock.hpp"
#include "app/util/stop_signal.hpp"
#include "detect/fingerprint.hpp"
#include "platform/error.hpp"

namespace quorvane {

// Phases shown large on the page.
inline constexpr std::string_view kPhaseIdle = "待機中";
inline constexpr std::string_view kPhaseDialing = "発信中";
inline constexpr std::string_view kPhaseRinging = "呼出中";
inline constexpr std::string_view kPhaseHangingUp = "切断中";
inline constexpr std::string_view kPhaseInterval = "インターバル";
inline constexpr std::string_view kPhaseConnected = "接続しました";
inline constexpr std::string_view kPhaseStopped = "停止";

// Outcome labels of an attempt; they are also the keys of the counts.
inline constexpr std::string_view kOutcomeBusy = "話中";
inline constexpr std::string_view kOutcomeAnnouncement = "アナウンス";
inline constexpr std::string_view kOutcomeLongTone = "連続音";
inline constexpr std::string_view kOutcomeNoProgress = "無反応";
inline constexpr std::string_view kOutcomeRingTimeout = "呼出タイムアウト";
inline constexpr std::string_view kOutcomeEnded = "通話終了";
inline constexpr std::string_view kOutcomeAnswered = "応答";

// What the call watch reports to the attempt loop: "stopped", "answered", "ended" or the label
// of an outcome that needs a hang-up.
inline constexpr std::string_view kWatchStopped = "stopped";
inline constexpr std::string_view kWatchAnswered = "answered";
inline constexpr std::string_view kWatchEnded = "ended";
// The call's sound stayed away longer than Engine::kSoundLostLimit: nothing can be judged.
inline constexpr std::string_view kWatchSoundLost = "soundlost";

struct WatchResult {
    std::string outcome;
    std::string detail;

    friend bool operator==(const WatchResult&, const WatchResult&) = default;
};

// The engine's published state, embedded in the status push.
struct engineState {
    bool Running = false;
    std::string Phase;
    std::string Reason;
    std::int64_t Attempt = 0;
    // The number of the latest attempt as the user wrote it, and how many the series takes in turn.
    std::string Number;
    std::int64_t Numbers = 0;
    double Elapsed = 0;  // seconds since the series started, while it runs
    bool Connected = false;
    std::map<std::string, std::int64_t> Counts;
    bool HasLast = false;
    // The moment of a scheduled start as local time with offset ("2026-12-16T10:00:00+09:00");
    // empty when none is pending. The engine leaves it empty; the schedule fills it in.
    std::string ScheduledAt;

    friend bool operator==(const engineState&, const engineState&) = default;
};

// Keys "running", "phase", "reason", "attempt", "number", "numbers", "elapsed", "connected",
// "counts" (always an object), "hasLast" and "scheduledAt", in that order.
[[nodiscard]] nlohmann::ordered_json toJson(const engineState& state);

// Runs at most one redial series at a time: dials, watches each call, hangs up and redials
// until a person answers, the limit is reached or it is stopped. A stop never hangs up.
//
// Locking: `mu` guards every field and is never held while calling into another part (the
// audio monitor, the helper, the call actions, the log, a wait). Each series has its own stop
// signal; a task whose series was stopped changes nothing that belongs to a newer series.
class Engine {
  public:
    // How long the call's sound may stay away (a device reopening, a headset reconnecting)
    // before the series gives up on it rather than guess.
    static constexpr auto kSoundLostLimit = std::chrono::seconds(5);
    // A watch tick this late means the PC slept or the task was held up: the span is not
    // waiting time of the call.
    static constexpr auto kClockGap = std::chrono::seconds(10);

    Engine(App& app, AudioMonitor& audio, HelperCalls& helper, CallActions& actions,
           std::shared_ptr<Clock> clock = steadyClock());
    // Fires the stop signal of every series without logging and waits for their tasks.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    [[nodiscard]] engineState State() const;
    void setPhase(std::string_view phase, std::string_view reason);

    // Checks the preconditions and starts a series on a task of its own; the series takes the
    // numbers of the number field in turn, one per attempt. A refusal is an error
    // holding the sentence for the user; a series that already runs is left alone (success).
    [[nodiscard]] std::expected<void, Error> Start();

    // Stops the running series with `reason`; does nothing when none runs.
    void Stop(std::string_view reason);

    // Waits `duration` or until `stop` fires; true when the time passed.
    [[nodiscard]] bool sleep(const StopSignal& stop, std::chrono::nanoseconds duration);

    // The band history of the most recent attempt, or null.
    [[nodiscard]] std::shared_ptr<const detect::Snapshot> lastSnapshot() const;

    // Blocks until the task of every series that no longer runs has ended. The task of the
    // series running at the time is not waited for.
    void wait();

  private:
    struct Task {
        std::thread thread;
        std::shared_ptr<StopSignal> stop;
        bool done = false;
    };

    // What the detector heard during one call, for the history.
    struct AttemptMeasures {
        std::int64_t rings = 0;
        double voiceSec = 0;
        double bestFpScore = 0;
    };

    void loop(const std::vector<DialNumber>& numbers, const std::shared_ptr<StopSignal>& stop,
              const AppConfig& cfg);
    [[nodiscard]] WatchResult watch(bool voiceBeforeRing, bool longToneRedial,
                                    const StopSignal& stop, bool callEnd, double holdSec,
                                    const AppConfig& cfg, AttemptMeasures& measures);
    // Appends the attempt to the history; `outcome` is its stable code.
    void recordAttempt(const DialNumber& number, std::int64_t attempt, std::string_view outcome,
                       std::string_view reason, Clock::time_point dialledAt,
                       const AttemptMeasures& measures);

    // Removes the tasks that have ended and hands over their threads for joining outside mu.
    [[nodiscard]] std::vector<std::thread> takeFinishedLocked();

    // The steps of one attempt that touch the engine's own fields. Each does nothing once
    // `own` is no longer the live series, so a stale task cannot disturb a newer one.
    [[nodiscard]] bool liveLocked(const StopSignal& own) const;
    void setSeriesPhase(const StopSignal& own, std::string_view phase, std::string_view reason);
    void countOutcome(const StopSignal& own, std::string_view label);
    // Stops the series only while `own` is the one running.
    void stopSeries(const StopSignal* own, std::string_view reason);
    void resetDetector(const StopSignal& own);
    void storeSnapshot(const StopSignal& own);
    // Waits up to kSoundLostLimit for the capture to deliver sound; false when it does not
    // (or the series is stopped meanwhile).
    [[nodiscard]] bool waitForSound(const StopSignal& own);
    // Ends the series because the call's sound is gone; the call, if any, is left up.
    void stopForLostSound(const StopSignal& own, const std::string& prefix, bool inCall);

    App& app;
    AudioMonitor& audio;
    HelperCalls& helper;
    CallActions& actions;
    const std::shared_ptr<Clock> clock;

    mutable std::mutex mu;
    bool running = false;
    std::shared_ptr<StopSignal> stopCh;
    std::int64_t attempt = 0;
    std::string number;
    std::int64_t numberCount = 0;
    std::string phase{kPhaseIdle};
    std::string reason;
    Clock::time_point startedAt{};
    std::string seriesStart;  // the wall-clock start, naming the series in the history
    bool connected = false;
    std::map<std::string, std::int64_t> counts;
    std::shared_ptr<const detect::Snapshot> lastSnap;

    // The tasks of every series started, until wait() or Start reaps the finished ones.
    std::list<Task> tasks;
    std::condition_variable taskEnded;
};

}  // namespace quorvane
