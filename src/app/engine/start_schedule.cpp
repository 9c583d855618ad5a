/*
 * Keeps at most one pending start of a redial series and carries it out on a background thread
 * once the wall clock reaches the target. set() works out the next occurrence of a time of day and
 * replaces the current waiter; the waiter sleeps in slices, runs the preparation shortly before
 * the target and ends in fire(), which claims the schedule before it starts the series. cancel()
 * either stops the pending waiter or leaves a reason for fire() to act on. mu_ guards the shared
 * state and is released while the series is called.
 */
#include "app/engine/start_schedule.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/white_space.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Short enough that a clock set forward is noticed within a second, long enough to cost nothing
// over a wait of hours.
constexpr std::chrono::nanoseconds kSlice = 1s;
// The preparation may launch Phone Link and wait for its keypad; a minute covers that.
constexpr std::chrono::nanoseconds kPrepareAhead = 60s;

constexpr std::string_view kNotATime =
    "予約する時刻を「10:00」または「10:00:30」の形で入力してください";
constexpr std::string_view kSeriesRunning =
    "リダイアル中は予約できません。停止してから予約してください";

std::unexpected<Error> refuse(std::string_view message) {
    return std::unexpected(Error{std::string(message)});
}

// Takes exactly two ASCII digits, so "9" and "009" are refused; with a max of 23, "23" gives 2 *
// 10 + 3 = 23 and "24" gives nothing.
std::optional<int> twoDigits(std::string_view text, int max) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
        return std::nullopt;
    }
    const int value = (text[0] - '0') * 10 + (text[1] - '0');
    if (value > max) {
        return std::nullopt;
    }
    return value;
}

// Goes through a day count so that month and year ends carry over: 31 December 2026 becomes 1
// January 2027. The time of day is untouched.
LocalDateTime nextDay(LocalDateTime local) {
    const std::chrono::year_month_day next{dayOf(local) + std::chrono::days{1}};
    local.year = static_cast<int>(next.year());
    local.month = static_cast<int>(static_cast<unsigned>(next.month()));
    local.day = static_cast<int>(static_cast<unsigned>(next.day()));
    return local;
}

std::string clockText(const LocalDateTime& local) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.hour, local.minute, local.second);
    return text;
}

}  // namespace

std::expected<TimeOfDay, Error> parseTimeOfDay(std::string_view text) {
    text = trimWhiteSpace(text);
    std::vector<std::string_view> parts;
    // Empty parts are kept, so "10:" yields "10" and "", and twoDigits then refuses the second.
    for (std::size_t from = 0;;) {
        const auto colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string_view::npos ? colon : colon - from));
        if (colon == std::string_view::npos) {
            break;
        }
        from = colon + 1;
    }
    if (parts.size() != 2 && parts.size() != 3) {
        return refuse(kNotATime);
    }
    const auto hour = twoDigits(parts[0], 23);
    const auto minute = twoDigits(parts[1], 59);
    const auto second = parts.size() == 3 ? twoDigits(parts[2], 59) : std::optional<int>(0);
    if (!hour || !minute || !second) {
        return refuse(kNotATime);
    }
    return TimeOfDay{*hour, *minute, *second};
}

std::string localMomentText(const WallClock& wall, WallClock::time_point at) {
    // The local fields hold whole seconds, so a fraction left in the moment would distort the
    // offset computed below.
    const auto whole = std::chrono::floor<std::chrono::seconds>(at);
    const LocalDateTime local = wall.toLocal(whole);
    // Reads the local fields as if they were UTC; the distance to the real moment is then the
    // zone's offset. Local 10:00 at 01:00 UTC gives 540 minutes, written +09:00.
    const std::chrono::sys_seconds shown = dayOf(local) + std::chrono::hours{local.hour} +
                                           std::chrono::minutes{local.minute} +
                                           std::chrono::seconds{local.second};
    const auto offset = std::chrono::duration_cast<std::chrono::minutes>(shown - whole).count();
    const long long size = offset < 0 ? -offset : offset;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%s%c%02lld:%02lld", local.year, local.month,
                  local.day, clockText(local).c_str(), offset < 0 ? '-' : '+', size / 60,
                  size % 60);
    return text;
}

StartSchedule::StartSchedule(App& app, ScheduledSeries series, std::shared_ptr<Clock> clock,
                             const WallClock& wall, std::function<void()> prepare)
    : app_(app),
      series_(std::move(series)),
      clock_(std::move(clock)),
      wall_(wall),
      prepare_(std::move(prepare)) {}

// The waiter threads use this object, so they must be joined before its members go.
StartSchedule::~StartSchedule() {
    close();
}

std::expected<void, Error> StartSchedule::set(std::string_view text) {
    const auto time = parseTimeOfDay(text);
    if (!time) {
        return std::unexpected(time.error());
    }
    if (series_.running()) {
        return refuse(kSeriesRunning);
    }
    const auto now = wall_.now();
    LocalDateTime at = wall_.toLocal(now);
    at.hour = time->hour;
    at.minute = time->minute;
    at.second = time->second;
    auto target = wall_.fromLocal(at);
    // A target equal to the present moment counts as past: "10:00" set at exactly 10:00:00 means
    // tomorrow. The date is advanced and converted again, because adding 24 hours would miss the
    // wanted time when the zone's offset changes overnight.
    const bool tomorrow = target <= now;
    if (tomorrow) {
        at = nextDay(at);
        target = wall_.fromLocal(at);
    }

    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mu_);
        if (closed_) {
            return refuse("アプリを終了しています");
        }
        if (firing_) {
            return refuse(kSeriesRunning);
        }
        const bool moved = current_ != nullptr;
        if (moved) {
            // Wakes the old waiter. If it has already left its sleep, fire() still turns it away
            // because current_ has changed.
            current_->fire();
        }
        // Collects the threads that have finished, to be joined after mu_ is released. A replaced
        // waiter that is still ending stays listed until a later set() or close().
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->done) {
                finished.push_back(std::move(it->thread));
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
        auto stop = std::make_shared<StopSignal>();
        current_ = stop;
        target_ = target;
        // A list keeps its elements in place when others are added or erased, so the thread may
        // hold a reference to its own entry.
        Waiter& waiter = waiters_.emplace_back();
        // The thread starts while mu_ is held, so it can neither fire nor mark itself done before
        // its handle is stored and the setting is logged.
        waiter.thread = std::thread([this, &waiter, target, stop] {
            waitFor(target, stop);
            std::lock_guard done(mu_);
            waiter.done = true;
        });
        app_.log(std::string(moved ? "予約開始を変更しました: " : "予約開始を設定しました: ") +
                 clockText(at) + (tomorrow ? "（明日）" : "（今日）"));
    }
    for (auto& thread : finished) {
        thread.join();
    }
    return {};
}

void StartSchedule::cancel(std::string_view reason) {
    std::lock_guard lock(mu_);
    // By now the waiter no longer looks at its stop signal, so the reason is kept for fire() to
    // stop the series with.
    if (firing_) {
        cancelledWhileFiring_ = std::string(reason);
        return;
    }
    if (!current_) {
        return;
    }
    current_->fire();
    current_.reset();
    target_.reset();
    app_.log("予約開始を取り消しました: " + std::string(reason));
}

std::string StartSchedule::scheduledAt() const {
    std::optional<WallClock::time_point> target;
    {
        std::lock_guard lock(mu_);
        target = target_;
    }
    return target ? localMomentText(wall_, *target) : std::string();
}

// Stays true while fire() is at work, although current_ and target_ are already empty and
// scheduledAt() returns an empty string.
bool StartSchedule::pending() const {
    std::lock_guard lock(mu_);
    return current_ != nullptr || firing_;
}

void StartSchedule::close() {
    {
        std::lock_guard lock(mu_);
        // Set before the cancel, so that a concurrent set() cannot add a waiter once the list has
        // been taken.
        closed_ = true;
    }
    cancel("アプリ終了");
    std::list<Waiter> all;
    {
        std::lock_guard lock(mu_);
        // The threads are joined without mu_, since each one needs it to mark itself done; joining
        // under the lock would deadlock.
        all = std::move(waiters_);
    }
    for (auto& waiter : all) {
        waiter.thread.join();
    }
}

void StartSchedule::waitFor(WallClock::time_point target, const std::shared_ptr<StopSignal>& stop) {
    bool prepared = !prepare_;
    for (;;) {
        const auto now = wall_.now();
        // The wall clock is read afresh on each pass, so a clock set past the target fires on the
        // next one.
        if (now >= target) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(target - now);
        if (!prepared && left <= kPrepareAhead) {
            // Marked before the call, so one waiter prepares at most once even if the clock is set
            // back. A start set 30 seconds ahead prepares at once.
            prepared = true;
            // A series started by hand in the meantime needs no preparation, and its dialling
            // must not be disturbed by one.
            if (!series_.running()) {
                prepare_();
            }
        }
        // Never one long wait: the clock may be set forward or back while it lasts.
        if (!clock_->sleep(std::min(kSlice, left), stop.get())) {
            return;
        }
    }
    fire(stop);
}

void StartSchedule::fire(const std::shared_ptr<StopSignal>& stop) {
    {
        std::lock_guard lock(mu_);
        // Checked under mu_, so a cancel() or a replacing set() that took the lock first wins.
        if (stop->fired() || current_ != stop) {
            return;
        }
        current_.reset();
        target_.reset();
        firing_ = true;
        cancelledWhileFiring_.reset();
    }
    // Begins as a success, so a series found already running reports no failure, yet a cancel
    // during this time still stops it below.
    std::expected<void, Error> started;
    if (series_.running()) {
        app_.log("予約時刻になりました（リダイアルはすでに実行中です）");
    } else {
        app_.log("予約時刻になりました: リダイアルを開始します");
        started = series_.start();
    }
    if (!started) {
        const std::string message =
            "予約したリダイアルを開始できませんでした: " + started.error().message;
        app_.log(message);
        app_.toast(message);
    }
    // Pending until here, so that whoever waits for the schedule also sees its outcome.
    std::optional<std::string> cancelled;
    {
        std::lock_guard lock(mu_);
        // Clearing firing_ and taking the reason under one lock leaves no gap: a cancel() arrives
        // either before this and is honoured, or after it and finds nothing pending.
        firing_ = false;
        cancelled = std::move(cancelledWhileFiring_);
        cancelledWhileFiring_.reset();
    }
    // The emergency stop or the program's end came while the checks ran: it wins.
    if (started && cancelled) {
        series_.stop(*cancelled);
    }
}

}  // namespace quorvane
