/*
 * Runs StartSchedule on virtual time and checks when it starts a series, what it logs, and how
 * cancelling, replacing and refusing work. HoldingClock gives the schedule's thread its steady
 * time, VirtualWallClock is built on it as the PC's clock, and SeriesLog stands in for the series
 * behind the callbacks. A fixture test calls makeSchedule first, usually then set(), waits until
 * pending() is false and reads the records under the log's mutex. Separate tests cover
 * parseTimeOfDay and localMomentText, and a final one puts the real engine behind the schedule.
 */
#include "app/engine/start_schedule.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"
#include "support/virtual_wall_clock.hpp"
#include "unit/app/engine/engine_rig.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::VirtualWallClock;

// Real time, not virtual: it bounds how long a test waits for the schedule's thread, so that a
// hang becomes a failure.
constexpr auto kPatience = 60s;
constexpr std::string_view kNotATime =
    "予約する時刻を「10:00」または「10:00:30」の形で入力してください";

// Virtual steady time whose sleeps pass at once, except that a sleep that would go beyond the
// hold point waits there until the test releases it (or its stop signal fires). The test can so
// act "before the moment" without racing the schedule's thread.
class HoldingClock final : public Clock {
  public:
    // Locked because the test and the schedule's thread both read the time while sleep() moves it.
    time_point now() const override {
        std::lock_guard lock(mu_);
        return now_;
    }

    // Returns true once the whole duration has passed in virtual time, or false when the stop
    // signal ended it. A stopped sleep leaves the time where it was.
    bool sleep(std::chrono::nanoseconds duration, const StopSignal* stop) override {
        std::unique_lock lock(mu_);
        // The end of the sleep is what counts, and reaching the hold point exactly is allowed.
        // With holdAt(50s) at time zero, a sleep of 50s passes and one of 51s waits; with
        // holdAt(0ns) the first sleep of any length waits. The condition is evaluated again after
        // each wake-up, so release() lets the sleep finish.
        while (hold_ && now_ + duration > time_point{} + *hold_) {
            if (stop != nullptr && stop->fired()) {
                return false;
            }
            // Set under the lock before notifying, so waitUntilHeld() sees it whether it is
            // already waiting or comes later.
            held_ = true;
            changed_.notify_all();
            // The stop signal has no hook into this wait; a short real wait re-checks it.
            changed_.wait_for(lock, 2ms);
        }
        // Needed besides the check in the loop: a sleep that meets no hold never enters the loop,
        // and the signal may fire together with a release.
        if (stop != nullptr && stop->fired()) {
            return false;
        }
        // Moves the time by the whole duration in one step, which is why hours of waiting cost the
        // tests next to nothing.
        now_ += duration;
        return true;
    }

    // The point is counted from the clock's start, not from the current time. Clearing held_ keeps
    // waitUntilHeld() from answering for an earlier hold.
    void holdAt(std::chrono::nanoseconds elapsed) {
        std::lock_guard lock(mu_);
        hold_ = elapsed;
        held_ = false;
    }
    // Removes the hold altogether; later sleeps run through until holdAt() is called again.
    void release() {
        std::lock_guard lock(mu_);
        hold_.reset();
        changed_.notify_all();
    }
    // Returns void because a fatal assertion needs that. The wait is in real time, as virtual time
    // stands still during a hold.
    void waitUntilHeld() {
        std::unique_lock lock(mu_);
        ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return held_; }))
            << "the schedule never reached the hold point";
    }
    [[nodiscard]] std::chrono::nanoseconds elapsed() const { return now() - time_point{}; }

  private:
    mutable std::mutex mu_;
    std::condition_variable changed_;
    time_point now_{};
    // Empty means that no sleep is held.
    std::optional<std::chrono::nanoseconds> hold_;
    bool held_ = false;
};

// The series as the schedule sees it: records when (on the PC's clock and on steady time) it
// was started, prepared and stopped.
struct SeriesLog {
    // Guards the fields below: the callbacks write them from the schedule's thread while the test
    // reads or changes them.
    std::mutex mu;
    std::condition_variable changed;
    bool running = false;
    // When set, the start callback still records the call, then returns this error and leaves
    // running as it was.
    std::optional<Error> refusal;
    // Runs inside the start callback before anything is recorded, so that a test can act in the
    // middle of a start.
    std::function<void()> duringStart;
    std::vector<WallClock::time_point> starts;
    // Steady time since the clock began. When the PC's clock jumps, this tells how long the
    // schedule really waited, which the wall time cannot.
    std::vector<std::chrono::nanoseconds> startedAfter;
    std::vector<WallClock::time_point> preparations;
    std::vector<std::string> stops;
};

class ScheduleTest : public ::testing::Test {
  protected:
    // Must be called before a test uses wall, schedule or moment(), which are empty until then.
    // The wall clock is created first because the schedule is given it, and fraction puts the PC's
    // clock part-way into the start second.
    void makeSchedule(const LocalDateTime& start, std::chrono::milliseconds fraction = {}) {
        wall.emplace(*clock, start, fraction);
        app.setPage(page);
        schedule.emplace(app,
                         ScheduledSeries{.start = [this]() -> std::expected<void, Error> {
                                             // Copied under the lock but called without it: the
                                             // hook may call back into the schedule, whose running
                                             // and stop callbacks lock the same non-recursive
                                             // mutex.
                                             std::function<void()> during;
                                             {
                                                 std::lock_guard lock(series.mu);
                                                 during = series.duringStart;
                                             }
                                             if (during) {
                                                 during();
                                             }
                                             std::lock_guard lock(series.mu);
                                             // Recorded before the refusal is looked at, so a
                                             // refused start counts as an attempt too.
                                             series.starts.push_back(wall->now());
                                             series.startedAfter.push_back(clock->elapsed());
                                             series.changed.notify_all();
                                             if (series.refusal) {
                                                 return std::unexpected(*series.refusal);
                                             }
                                             series.running = true;
                                             return {};
                                         },
                                         .running =
                                             [this] {
                                                 std::lock_guard lock(series.mu);
                                                 return series.running;
                                             },
                                         .stop =
                                             [this](std::string_view reason) {
                                                 std::lock_guard lock(series.mu);
                                                 // Copied into a string, as the view need not outlive
                                                 // the call.
                                                 series.stops.emplace_back(reason);
                                                 series.running = false;
                                             }},
                         clock, *wall, [this] {
                             // The preparation callback notes the PC's time of each call, so tests
                             // can check both the moment and that it happened once.
                             std::lock_guard lock(series.mu);
                             series.preparations.push_back(wall->now());
                         });
    }

    // Waits until a schedule is neither waiting nor starting its series.
    void waitUntilDone() {
        // Polls in real time, since pending() offers nothing to wait on. The limit counts the
        // sleeps of 1ms, so the actual wait can be somewhat longer than kPatience.
        for (auto waited = 0ms; schedule->pending(); waited += 1ms) {
            ASSERT_LT(waited, kPatience) << "the schedule never fired";
            std::this_thread::sleep_for(1ms);
        }
    }

    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (const auto& line : app.logLines()) {
            // Cuts the ten characters of time stamp and spacing, whose value the tests do not
            // control. A line shorter than that would make substr throw.
            out.push_back(line.substr(std::string_view("HH:MM:SS  ").size()));
        }
        return out;
    }
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        // A toast script is this prefix, a JSON string and a closing bracket; other scripts are
        // passed over. For a toast of "x" the script has 26 characters, and 26 - 22 - 1 leaves the
        // 3 of the quoted string, which the JSON parser then unescapes.
        constexpr std::string_view prefix = "window.toast && toast(";
        for (const auto& script : page->scripts()) {
            if (script.starts_with(prefix)) {
                out.push_back(nlohmann::json::parse(
                                  script.substr(prefix.size(), script.size() - prefix.size() - 1))
                                  .get<std::string>());
            }
        }
        return out;
    }

    // Converts with the fixture's own wall clock, so expected and recorded moments use the same
    // zone.
    WallClock::time_point moment(const LocalDateTime& local) const {
        return wall->fromLocal(local);
    }

    // Declared before app, whose initialiser takes the config path from it; it is also destroyed
    // after app.
    testing::TempFolder folder;
    App app{LoadedConfig{AppConfig{}}, folder.path() / "config.json"};
    std::shared_ptr<testing::RecordingPage> page = std::make_shared<testing::RecordingPage>();
    std::shared_ptr<HoldingClock> clock = std::make_shared<HoldingClock>();
    std::optional<VirtualWallClock> wall;
    SeriesLog series;
    // Last, so that its thread ends before what it uses goes.
    std::optional<StartSchedule> schedule;
};

// One time typed at a given moment. The expected start is on the PC's clock, and the last two
// fields are the log line and the text of scheduledAt() right after set().
struct FiringCase {
    const char* name;
    LocalDateTime now;
    std::chrono::milliseconds fraction;
    const char* text;
    LocalDateTime expected;
    const char* setLine;
    const char* scheduledAt;
};

void PrintTo(const FiringCase& c, std::ostream* out) {
    *out << c.name;
}

class ScheduleFiring : public ScheduleTest, public ::testing::WithParamInterface<FiringCase> {};

// The fractions check that the start falls on the full second: from 09:47:56.250 the wait to
// 10:00:00 is 12 minutes and 3.75 seconds, and ignoring the 250ms would start too late.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleFiring,
    ::testing::Values(FiringCase{"later today",
                                 {2026, 12, 16, 9, 47, 56},
                                 250ms,
                                 "10:00",
                                 {2026, 12, 16, 10, 0, 0},
                                 "予約開始を設定しました: 10:00:00（今日）",
                                 "2026-12-16T10:00:00+09:00"},
                      FiringCase{"with seconds",
                                 {2026, 12, 16, 9, 59, 0},
                                 0ms,
                                 "10:00:30",
                                 {2026, 12, 16, 10, 0, 30},
                                 "予約開始を設定しました: 10:00:30（今日）",
                                 "2026-12-16T10:00:30+09:00"},
                      FiringCase{"passed today",
                                 {2026, 12, 16, 10, 30, 0},
                                 0ms,
                                 "10:00:30",
                                 {2026, 12, 17, 10, 0, 30},
                                 "予約開始を設定しました: 10:00:30（明日）",
                                 "2026-12-17T10:00:30+09:00"},
                      // The second that has begun has passed: it is not "now", it is tomorrow's.
                      FiringCase{"the current second",
                                 {2026, 12, 16, 10, 0, 0},
                                 1ms,
                                 "10:00:00",
                                 {2026, 12, 17, 10, 0, 0},
                                 "予約開始を設定しました: 10:00:00（明日）",
                                 "2026-12-17T10:00:00+09:00"},
                      FiringCase{"over the year's end",
                                 {2026, 12, 31, 23, 59, 59},
                                 500ms,
                                 "00:00",
                                 {2027, 1, 1, 0, 0, 0},
                                 "予約開始を設定しました: 00:00:00（明日）",
                                 "2027-01-01T00:00:00+09:00"}),
    [](const auto& info) {
        // googletest accepts only letters, digits and underscores in these names, so "over the
        // year's end" becomes over_the_years_end.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::erase(name, '\'');
        return name;
    });

TEST_P(ScheduleFiring, StartsTheSeriesOnceOnItsSecond) {
    const FiringCase& c = GetParam();
    // Set before the schedule exists. Without the hold its thread could run through virtual time
    // and fire before scheduledAt() and pending() are checked.
    clock->holdAt(0ns);
    makeSchedule(c.now, c.fraction);
    ASSERT_TRUE(schedule->set(c.text).has_value());
    EXPECT_EQ(schedule->scheduledAt(), c.scheduledAt);
    EXPECT_TRUE(schedule->pending());
    clock->release();
    waitUntilDone();
    schedule->close();

    std::lock_guard lock(series.mu);
    // ElementsAre with one moment demands exactly one start at exactly that time; a second start
    // or a late one fails.
    EXPECT_THAT(series.starts, ElementsAre(moment(c.expected)));
    EXPECT_EQ(schedule->scheduledAt(), "");
    EXPECT_THAT(logged(), ElementsAre(c.setLine, "予約時刻になりました: リダイアルを開始します"));
}

// A jump of the PC's clock by the given amount, which may be negative, once jumpAfter has passed
// on steady time.
struct JumpCase {
    const char* name;
    LocalDateTime now;
    std::chrono::seconds jumpAfter;
    std::chrono::seconds by;
    // When the series starts, on the PC's clock and on steady time.
    LocalDateTime startsAt;
    std::chrono::seconds startsAfter;
};

class ScheduleClockJump : public ScheduleTest, public ::testing::WithParamInterface<JumpCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleClockJump,
    ::testing::Values(
        // 09:00:05 becomes 09:59:59: the start follows a second later, not an hour.
        JumpCase{"forward", {2026, 12, 16, 9, 0, 0}, 5s, 59min + 54s, {2026, 12, 16, 10, 0, 0}, 6s},
        // 09:59:55 becomes 08:59:55: the moment is an hour and five seconds away again.
        JumpCase{"back", {2026, 12, 16, 9, 59, 50}, 5s, -1h, {2026, 12, 16, 10, 0, 0}, 1h + 10s},
        // Set past the moment in one step: the start is at once, not at the old moment.
        JumpCase{
            "past the moment", {2026, 12, 16, 8, 0, 0}, 10s, 3h, {2026, 12, 16, 11, 0, 10}, 10s}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_P(ScheduleClockJump, FollowsTheClock) {
    const JumpCase& c = GetParam();
    makeSchedule(c.now);
    // Arranged before set(): nothing holds the clock in this test, so the schedule may run to its
    // end as soon as it is set.
    wall->jumpAfter(c.jumpAfter, c.by);
    ASSERT_TRUE(schedule->set("10:00").has_value());
    waitUntilDone();
    schedule->close();

    std::lock_guard lock(series.mu);
    EXPECT_THAT(series.starts, ElementsAre(moment(c.startsAt)));
    // The exact steady time shows that the schedule looks at the PC's clock again while it waits.
    // In the last row one sleep of two hours up to 10:00 would start the series after 2h, not
    // after the 10s at which the clock jumps.
    EXPECT_THAT(series.startedAfter, ElementsAre(c.startsAfter));
}

// A way to end a pending schedule and the log line it must leave, including the reason.
struct CancelCase {
    const char* name;
    std::function<void(StartSchedule&)> cancel;
    const char* line;
};

class ScheduleCancel : public ScheduleTest, public ::testing::WithParamInterface<CancelCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleCancel,
    ::testing::Values(
        CancelCase{"cancel button", [](StartSchedule& s) { s.cancel("取り消しボタン"); },
                   "予約開始を取り消しました: 取り消しボタン"},
        CancelCase{"emergency stop",
                   [](StartSchedule& s) { s.cancel("緊急停止ホットキー（Ctrl+Alt+S）"); },
                   "予約開始を取り消しました: 緊急停止ホットキー（Ctrl+Alt+S）"},
        CancelCase{"program end", [](StartSchedule& s) { s.close(); },
                   "予約開始を取り消しました: アプリ終了"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_P(ScheduleCancel, BeforeTheMomentStartsNothing) {
    // Held ten seconds before the moment, with the preparation done.
    clock->holdAt(50s);
    // The start is 60s away, so the hold at 50s stops the clock no later than 09:59:50.
    makeSchedule({2026, 12, 16, 9, 59, 0});
    ASSERT_TRUE(schedule->set("10:00").has_value());
    // Makes sure that the cancel meets a schedule that is really asleep, not one whose thread has
    // yet to get there.
    clock->waitUntilHeld();
    GetParam().cancel(*schedule);
    EXPECT_FALSE(schedule->pending());
    EXPECT_EQ(schedule->scheduledAt(), "");
    // Lets time run on after the cancel: a schedule that was still waiting would now reach 10:00
    // and appear in starts.
    clock->release();
    // In the "program end" row this is the second close(); the single cancel line in the log shows
    // that it adds nothing.
    schedule->close();

    std::lock_guard lock(series.mu);
    EXPECT_THAT(series.starts, IsEmpty());
    EXPECT_THAT(logged(), ElementsAre("予約開始を設定しました: 10:00:00（今日）", GetParam().line));
}

// Covers close() as well: with no time set, neither call may write a cancel line.
TEST_F(ScheduleTest, CancelWithNothingPendingLogsNothing) {
    makeSchedule({2026, 12, 16, 9, 0, 0});
    schedule->cancel("緊急停止ホットキー（Ctrl+Alt+S）");
    schedule->close();
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ScheduleTest, ANewTimeReplacesThePendingOne) {
    // Keeps the first time from firing before the second one is set.
    clock->holdAt(0ns);
    makeSchedule({2026, 12, 16, 9, 0, 0});
    ASSERT_TRUE(schedule->set("10:00").has_value());
    // At 09:00 the time 08:30 has passed, so it means the next day. The replaced 10:00 would come
    // first on the way there, so the single start on the 17th proves that it is gone.
    ASSERT_TRUE(schedule->set("08:30").has_value());
    EXPECT_EQ(schedule->scheduledAt(), "2026-12-17T08:30:00+09:00");
    clock->release();
    waitUntilDone();
    schedule->close();

    std::lock_guard lock(series.mu);
    EXPECT_THAT(series.starts, ElementsAre(moment({2026, 12, 17, 8, 30, 0})));
    // A replacement has its own wording and leaves no cancel line for the old time.
    EXPECT_THAT(logged(), ElementsAre("予約開始を設定しました: 10:00:00（今日）",
                                      "予約開始を変更しました: 08:30:00（明日）",
                                      "予約時刻になりました: リダイアルを開始します"));
}

TEST_F(ScheduleTest, IsRefusedWhileASeriesRuns) {
    makeSchedule({2026, 12, 16, 9, 0, 0});
    // The schedule learns of this through its running callback. The refusal must come from set()
    // itself, with nothing left pending.
    series.running = true;
    const auto set = schedule->set("10:00");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().message, "リダイアル中は予約できません。停止してから予約してください");
    EXPECT_FALSE(schedule->pending());
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ScheduleTest, ASeriesStartedByHandMeanwhileIsLeftAlone) {
    clock->holdAt(0ns);
    // Two minutes ahead: the preparation's minute comes only after the hold.
    makeSchedule({2026, 12, 16, 9, 58, 0});
    ASSERT_TRUE(schedule->set("10:00").has_value());
    {
        // Locked because the schedule's thread is already alive and may ask for running at the
        // same time.
        std::lock_guard lock(series.mu);
        series.running = true;
    }
    clock->release();
    waitUntilDone();
    schedule->close();
    std::lock_guard lock(series.mu);
    EXPECT_THAT(series.starts, IsEmpty());
    EXPECT_THAT(series.preparations, IsEmpty()) << "no preparation beside a running series";
    // A series started by hand is not the schedule's own, so it may not be stopped either.
    EXPECT_THAT(series.stops, IsEmpty());
    EXPECT_THAT(logged(), ElementsAre("予約開始を設定しました: 10:00:00（今日）",
                                      "予約時刻になりました（リダイアルはすでに実行中です）"));
}

TEST_F(ScheduleTest, ARefusedStartIsLoggedAndShownAndClearsTheSchedule) {
    makeSchedule({2026, 12, 16, 9, 59, 58});
    // Put in place before set(), since the two virtual seconds to 10:00 pass at once.
    series.refusal = Error{"電話番号を入力してください"};
    ASSERT_TRUE(schedule->set("10:00").has_value());
    waitUntilDone();
    const std::string refusal =
        "予約したリダイアルを開始できませんでした: 電話番号を入力してください";
    // The log is read without a close() first, so the lines and the toast must be out by the time
    // pending() turns false.
    EXPECT_THAT(logged(), ElementsAre("予約開始を設定しました: 10:00:00（今日）",
                                      "予約時刻になりました: リダイアルを開始します", refusal));
    EXPECT_THAT(toasts(), ElementsAre(refusal));
    EXPECT_EQ(schedule->scheduledAt(), "");
}

// The cancel arrives while the start callback is still running, so it cannot wait for the start to
// finish. The callback then goes on to report success, and the schedule has to stop that series
// with the reason given to cancel().
TEST_F(ScheduleTest, AStopDuringTheStartChecksStopsTheSeriesItStarted) {
    makeSchedule({2026, 12, 16, 9, 59, 58});
    series.duringStart = [this] { schedule->cancel("緊急停止ホットキー（Ctrl+Alt+S）"); };
    ASSERT_TRUE(schedule->set("10:00").has_value());
    waitUntilDone();
    schedule->close();
    std::lock_guard lock(series.mu);
    EXPECT_EQ(series.starts.size(), 1u);
    EXPECT_THAT(series.stops, ElementsAre("緊急停止ホットキー（Ctrl+Alt+S）"));
    EXPECT_FALSE(series.running);
}

// The prepared field is when the preparation callback must run, on the PC's clock.
struct PrepareCase {
    const char* name;
    LocalDateTime now;
    LocalDateTime prepared;
};

class SchedulePreparation : public ScheduleTest,
                            public ::testing::WithParamInterface<PrepareCase> {};

// The preparation is due 60 seconds before the start: 10:00:00 gives 09:59:00. At 09:59:30 that
// moment has passed, so it runs straight away instead of being left out.
INSTANTIATE_TEST_SUITE_P(Cases, SchedulePreparation,
                         ::testing::Values(PrepareCase{"a minute before",
                                                       {2026, 12, 16, 9, 50, 0},
                                                       {2026, 12, 16, 9, 59, 0}},
                                           PrepareCase{"at once when less remains",
                                                       {2026, 12, 16, 9, 59, 30},
                                                       {2026, 12, 16, 9, 59, 30}}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_P(SchedulePreparation, ReadiesPhoneLinkOnceBeforeTheStart) {
    makeSchedule(GetParam().now);
    ASSERT_TRUE(schedule->set("10:00").has_value());
    waitUntilDone();
    schedule->close();
    std::lock_guard lock(series.mu);
    // One element, so the preparation may not be repeated as the wait goes on.
    EXPECT_THAT(series.preparations, ElementsAre(moment(GetParam().prepared)));
    EXPECT_EQ(series.starts.size(), 1u);
}

// An empty parsed value means that the text must be refused.
struct TimeText {
    const char* text;
    std::optional<TimeOfDay> parsed;
};

class TimeOfDayText : public ::testing::TestWithParam<TimeText> {};

// The rows fix the grammar: two ASCII digits per part, hours up to 23, minutes and seconds up to
// 59, seconds optional and zero when absent. White space around the text is ignored. Full-width
// digits, accepted in telephone numbers, are refused here.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeOfDayText,
    ::testing::Values(TimeText{"10:00", TimeOfDay{10, 0, 0}},
                      TimeText{"23:59:59", TimeOfDay{23, 59, 59}},
                      TimeText{" 07:05\t", TimeOfDay{7, 5, 0}},
                      TimeText{"00:00:00", TimeOfDay{0, 0, 0}}, TimeText{"", std::nullopt},
                      TimeText{"10", std::nullopt}, TimeText{"24:00", std::nullopt},
                      TimeText{"10:60", std::nullopt}, TimeText{"10:00:60", std::nullopt},
                      TimeText{"9:30", std::nullopt}, TimeText{"10:00:00:00", std::nullopt},
                      TimeText{"10:0a", std::nullopt}, TimeText{"10:00:", std::nullopt},
                      TimeText{"１０:００", std::nullopt}, TimeText{"-1:00", std::nullopt}));

TEST_P(TimeOfDayText, IsReadStrictly) {
    const auto parsed = parseTimeOfDay(GetParam().text);
    if (GetParam().parsed) {
        ASSERT_TRUE(parsed.has_value()) << GetParam().text;
        EXPECT_EQ(*parsed, *GetParam().parsed);
    } else {
        ASSERT_FALSE(parsed.has_value()) << GetParam().text;
        // All refused texts share one message, whichever rule they break.
        EXPECT_EQ(parsed.error().message, kNotATime);
    }
}

TEST(LocalMomentText, CarriesTheZonesOffsetEitherSide) {
    testing::ManualClock steady;
    const VirtualWallClock tokyo(steady, {2026, 12, 16, 10, 0, 0});
    // The 500ms are added to show that the text drops fractions of a second.
    EXPECT_EQ(localMomentText(tokyo, tokyo.now() + 500ms), "2026-12-16T10:00:00+09:00");
    // An offset with minutes west of UTC: the sign stands once in front, so minus three and a half
    // hours reads -03:30.
    const VirtualWallClock newfoundland(steady, {2026, 1, 2, 3, 4, 5}, 0ms, -(3h + 30min));
    EXPECT_EQ(localMomentText(newfoundland, newfoundland.now()), "2026-01-02T03:04:05-03:30");
}

// The firing goes through the engine's own Start, so its checks hold for a scheduled start too.
class ScheduleOnTheEngine : public testing::EngineRig {};

TEST_F(ScheduleOnTheEngine, AStartThatTheEngineRefusesIsReportedAsSuch) {
    auto steady = std::make_shared<testing::ManualClock>();
    // Declared before startAt, so that the schedule is destroyed before the clock it was given.
    const VirtualWallClock pcClock(*steady, {2026, 12, 16, 9, 59, 59});
    // No preparation callback is passed, though the start is just one second away and the
    // preparation would be due at once; the schedule has to cope with its absence.
    StartSchedule startAt(
        *app,
        ScheduledSeries{.start = [this] { return engine->Start(); },
                        .running = [this] { return engine->State().Running; },
                        .stop = [this](std::string_view reason) { engine->Stop(reason); }},
        steady, pcClock, nullptr);
    // Capture is not running: the engine refuses.
    ASSERT_TRUE(startAt.set("10:00").has_value());
    // The same bounded polling as waitUntilDone(), which belongs to the other fixture.
    for (auto waited = 0ms; startAt.pending(); waited += 1ms) {
        ASSERT_LT(waited, kPatience) << "the schedule never fired";
        std::this_thread::sleep_for(1ms);
    }
    startAt.close();
    // The last line joins the schedule's prefix to the message that Start returned, which is the
    // one the refusal table expects when the capture is not running.
    EXPECT_THAT(messages(),
                ElementsAre("予約開始を設定しました: 10:00:00（今日）",
                            "予約時刻になりました: リダイアルを開始します",
                            "予約したリダイアルを開始できませんでした: 音声を取得できません: "
                            "音声デバイスを準備中です"));
    EXPECT_FALSE(engine->State().Running);
}

}  // namespace
}  // namespace quorvane
