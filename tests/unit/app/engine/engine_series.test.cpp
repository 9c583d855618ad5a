/*
 * Runs whole redial series against a simulated phone line on a virtual clock, then checks the
 * recorded call actions, the engine's state and the exact log lines. A test scripts what each dial
 * will hear and starts the series, then either waits for its end or parks the engine in a chosen
 * phase and acts on it there. The park condition has to be in place before the engine reaches that
 * phase, because the clock looks at it only when a sleep begins. After a stop, the tests wait for
 * the stopped task before checking what it did.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "unit/app/engine/engine_rig.hpp"

namespace quorvane {
namespace {

using testing::Attempt;
using ::testing::Contains;
using testing::coordinatePoint;
using ::testing::ElementsAre;
using testing::failsToDial;
using testing::Gate;
using ::testing::IsEmpty;
using testing::kCleanNumber;
using ::testing::Not;
using testing::plays;
using testing::Sound;
using testing::virtualMs;
using Counts = std::map<std::string, std::int64_t>;

const std::string kDial = "dial " + std::string(kCleanNumber);

class EngineSeries : public testing::EngineRig {};

TEST_F(EngineSeries, BusyEveryTimeStopsAtTheLimitAfterTheLastInterval) {
    configure([](AppConfig& c) { c.MaxAttempts = 3; });
    // The list gives the sounds of the first dials in order, and the second argument serves every
    // dial after them. With an empty list each attempt hears the busy tone.
    actions.script({}, plays(Sound::busy()));
    startSeries();
    waitForEnd();

    EXPECT_THAT(actions.actions(), ElementsAre(kDial, "hangup", kDial, "hangup", kDial, "hangup"));
    const auto state = engine->State();
    EXPECT_FALSE(state.Running);
    // The counter has already moved on to the attempt that the limit refuses, so three dials leave
    // 4 here while the counts hold 3.
    EXPECT_EQ(state.Attempt, 4);
    EXPECT_EQ(state.Phase, "停止");
    EXPECT_EQ(state.Reason, "上限回数（3 回）に達しました");
    EXPECT_EQ(state.Counts, (Counts{{"話中", 3}}));
    EXPECT_FALSE(state.Connected);

    EXPECT_THAT(messages(), ElementsAre("リダイアル開始: 0312345678（発信方式: 自動（最小化））",
                                        "第 1 回: 話中（話中音を検出）→ 切断して再発信",
                                        "第 2 回: 話中（話中音を検出）→ 切断して再発信",
                                        "第 3 回: 話中（話中音を検出）→ 切断して再発信",
                                        "停止しました: 上限回数（3 回）に達しました"));
    // The limit stop comes one whole interval after the last hang-up.
    const auto events = actions.events();
    const auto lastHangup = std::find_if(events.rbegin(), events.rend(),
                                         [](const auto& e) { return e.what == "hangup"; });
    EXPECT_EQ(logs->lines().back().at - lastHangup->at, virtualMs(1000));
}

TEST_F(EngineSeries, WithoutALimitTheSeriesGoesOn) {
    // Zero and a negative limit must both mean "no limit". Five finished attempts stand in for an
    // endless series.
    for (const std::int64_t limit : {0, -1}) {
        SCOPED_TRACE(limit);
        configure([&](AppConfig& c) { c.MaxAttempts = limit; });
        actions.script({}, plays(Sound::busy()));
        parkInPhase("インターバル", 5);
        // Both rounds share one fixture, so the capture is started only when it is not already
        // running.
        if (!monitor->Info().ok) {
            startCapture();
        }
        ASSERT_TRUE(engine->Start().has_value());
        clock->waitParked();
        EXPECT_TRUE(engine->State().Running);
        EXPECT_EQ(engine->State().Counts, (Counts{{"話中", 5}}));
        // No release is needed first: a parked sleep polls its stop signal and returns false once
        // that fires.
        engine->Stop("停止ボタン");
        engine->wait();
        // The parked flag must be down before the next round, or waitParked would return at once
        // on the old park. The stopped sleep lowers it too.
        clock->release();
    }
}

TEST_F(EngineSeries, AStopDuringTheIntervalEndsTheSeriesAtOnce) {
    actions.script({}, plays(Sound::busy()));
    parkInPhase("インターバル");
    startSeries();
    clock->waitParked();
    // The full event list is kept for comparison because it also holds the callActive queries,
    // which actions() leaves out.
    const auto before = actions.events();

    engine->Stop("停止ボタン");
    engine->wait();

    EXPECT_EQ(actions.events().size(), before.size()) << "nothing may be done after the stop";
    EXPECT_THAT(actions.actions(), ElementsAre(kDial, "hangup"));
    const auto state = engine->State();
    EXPECT_FALSE(state.Running);
    EXPECT_EQ(state.Phase, "停止");
    EXPECT_EQ(state.Reason, "停止ボタン");
    EXPECT_EQ(state.Attempt, 1);
    EXPECT_EQ(messages().back(), "停止しました: 停止ボタン");
}

TEST_F(EngineSeries, AStopWhileRingingLeavesTheCallUntouched) {
    actions.script({}, plays(Sound::ringing()));
    parkInPhase("呼出中");
    startSeries();
    clock->waitParked();
    // Virtual time stands still while the engine is parked. A sleep ended by the stop plays no
    // audio and adds nothing, so the two times must be exactly equal.
    const auto ringingAt = clock->elapsed();

    engine->Stop("緊急停止ホットキー（Ctrl+Alt+S）");
    engine->wait();

    EXPECT_THAT(actions.actions(), ElementsAre(kDial));
    EXPECT_EQ(clock->elapsed(), ringingAt) << "the watch must end at its next tick";
    const auto state = engine->State();
    EXPECT_FALSE(state.Running);
    EXPECT_EQ(state.Phase, "停止");
    EXPECT_EQ(state.Reason, "緊急停止ホットキー（Ctrl+Alt+S）");
    // An attempt cut short by a stop has no outcome, so it is not counted.
    EXPECT_THAT(state.Counts, IsEmpty());
    EXPECT_EQ(state.Elapsed, 0.0);
    // The stopped attempt still leaves its audio for registration.
    ASSERT_TRUE(state.HasLast);
    // The history holds 50 entries a second (750 for 15 s), so this asks for more than one second
    // of audio.
    EXPECT_GT(engine->lastSnapshot()->hist().size(), 50u);
    EXPECT_THAT(messages(), ElementsAre("リダイアル開始: 0312345678（発信方式: 自動（最小化））",
                                        "停止しました: 緊急停止ホットキー（Ctrl+Alt+S）"));
}

TEST_F(EngineSeries, StopWhenIdleDoesNothing) {
    engine->Stop("停止ボタン");
    const auto state = engine->State();
    EXPECT_EQ(state.Phase, "待機中");
    EXPECT_EQ(state.Reason, "");
    EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(EngineSeries, AnAnswerEndsTheSeriesConnectedWithoutHangingUp) {
    // One ring is 1 s of tone and 2 s of silence, so the voice begins 3 s into the call.
    actions.script({}, plays(Sound::answeredAfter(1)));
    startSeries();
    waitForEnd();

    // A hang-up here would cut off the person who has just answered; onConnected has to be the
    // last action.
    EXPECT_THAT(actions.actions(), ElementsAre(kDial, "onConnected"));
    const auto state = engine->State();
    EXPECT_FALSE(state.Running);
    EXPECT_TRUE(state.Connected);
    EXPECT_EQ(state.Phase, "接続しました");
    EXPECT_EQ(state.Reason, "相手の応答音声を検出");
    EXPECT_EQ(state.Counts, (Counts{{"応答", 1}}));
    EXPECT_EQ(state.Attempt, 1);
    EXPECT_EQ(state.Elapsed, 0.0);
    EXPECT_TRUE(state.HasLast);
    EXPECT_THAT(messages(), ElementsAre("リダイアル開始: 0312345678（発信方式: 自動（最小化））",
                                        "第 1 回: ★ 相手が応答しました（相手の応答音声を検出）。"
                                        "通話をそのまま続けてください。"));
}

TEST_F(EngineSeries, SeveralNumbersAreDialledInTurnAndTheAnsweringOneIsNamed) {
    // Both the Japanese comma and a line break separate numbers. The dial action gets the digits
    // alone, while the state and the log keep the number as it was written.
    configure([](AppConfig& c) { c.Number = "03-1234-5678、06-1234-5678\n075-123-4567"; });
    actions.script({plays(Sound::busy()), plays(Sound::busy()), plays(Sound::busy()),
                    plays(Sound::answeredAfter(1))});
    startSeries();
    waitForEnd();

    EXPECT_THAT(actions.actions(),
                ElementsAre("dial 0312345678", "hangup", "dial 0612345678", "hangup",
                            "dial 0751234567", "hangup", "dial 0312345678", "onConnected"));
    const auto state = engine->State();
    EXPECT_TRUE(state.Connected);
    EXPECT_EQ(state.Attempt, 4);
    // With three numbers the fourth attempt wraps round to the first: (4 - 1) % 3 = 0.
    EXPECT_EQ(state.Number, "03-1234-5678");
    EXPECT_EQ(state.Numbers, 3);
    EXPECT_THAT(
        messages(),
        ElementsAre(
            "リダイアル開始: 03-1234-5678、06-1234-5678、075-123-4567（3 件を順に、発信方式: "
            "自動（最小化））",
            "第 1 回（03-1234-5678）: 話中（話中音を検出）→ 切断して再発信",
            "第 2 回（06-1234-5678）: 話中（話中音を検出）→ 切断して再発信",
            "第 3 回（075-123-4567）: 話中（話中音を検出）→ 切断して再発信",
            "第 4 回（03-1234-5678）: ★ 相手が応答しました（相手の応答音声を検出）。"
            "通話をそのまま続けてください。"));
}

TEST_F(EngineSeries, EveryAttemptIsRecordedInTheHistory) {
    auto history = std::make_shared<AttemptHistory>(folder.path());
    // The history has to be attached before the series starts for the first attempt to be
    // recorded.
    app->setHistory(history);
    configure([](AppConfig& c) { c.Number = "03-1234-5678\n06-1234-5678"; });
    actions.script({plays(Sound::busy()), plays(Sound::announcement())},
                   plays(Sound::answeredAfter(1)));
    startSeries();
    waitForEnd();

    const auto days = history->days();
    ASSERT_EQ(days.size(), 1u);
    const auto records = history->readDay(days.front());
    ASSERT_EQ(records.size(), 3u);
    // A null reason means that the text is not checked for that row.
    const struct {
        const char* number;
        const char* outcome;
        const char* reason;
    } expected[] = {
        {"0312345678", "busy", "話中音を検出"},
        {"0612345678", "announcement", nullptr},
        {"0312345678", "answered", "相手の応答音声を検出"},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].attempt, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(records[i].number, expected[i].number);
        EXPECT_EQ(records[i].outcome, expected[i].outcome);
        if (expected[i].reason) {
            EXPECT_EQ(records[i].reason, expected[i].reason);
        }
        EXPECT_GT(records[i].durationSec, 0);
        // All attempts of one run carry the same series value, which ties their records together.
        EXPECT_EQ(records[i].series, records.front().series);
    }
    EXPECT_EQ(records[2].rings, 1);
    EXPECT_GT(records[2].voiceSec, 0);
}

TEST_F(EngineSeries, TheStatusNamesTheNumberBeingDialled) {
    configure([](AppConfig& c) { c.Number = "03-1234-5678\n06-1234-5678"; });
    // Silence gives the detector nothing to react to, so the second attempt stays in the dialling
    // phase long enough to park there.
    actions.script({plays(Sound::busy())}, plays(Sound::silence()));
    parkInPhase("発信中", 2);
    startSeries();
    clock->waitParked();
    const auto state = engine->State();
    EXPECT_EQ(state.Attempt, 2);
    EXPECT_EQ(state.Number, "06-1234-5678");
    EXPECT_EQ(state.Numbers, 2);
    engine->Stop("停止ボタン");
    engine->wait();
    clock->release();
}

TEST_F(EngineSeries, AFailedDialStopsTheSeriesAfterOneAttempt) {
    actions.script({failsToDial("スマートフォン連携で通話中です")});
    startSeries();
    waitForEnd();

    const auto state = engine->State();
    EXPECT_EQ(state.Attempt, 1);
    EXPECT_THAT(state.Counts, IsEmpty());
    EXPECT_EQ(state.Phase, "停止");
    EXPECT_EQ(state.Reason, "発信操作に失敗しました");
    // The dial failed before there was any call to listen to, so no snapshot is left and no
    // hang-up follows.
    EXPECT_FALSE(state.HasLast);
    EXPECT_THAT(actions.actions(), ElementsAre(kDial));
    EXPECT_THAT(messages(), ElementsAre("リダイアル開始: 0312345678（発信方式: 自動（最小化））",
                                        "発信操作に失敗: スマートフォン連携で通話中です",
                                        "停止しました: 発信操作に失敗しました"));
}

TEST_F(EngineSeries, ACoordinateHangupPointThatMatchesBeforeDiallingIsWarnedAboutOnce) {
    configure([](AppConfig& c) {
        c.MaxAttempts = 3;
        c.HangupPos = coordinatePoint(300, 500);
    });
    // Sticky means that the point goes on matching even after a hang-up. A match without a call
    // tells nothing about a call's end, so the engine must drop that check and not take it for a
    // left-over call.
    actions.windowWithoutCall(1, /*sticky=*/true);
    actions.script({}, plays(Sound::busy()));
    startSeries();
    waitForEnd();

    const std::string warning =
        "注意: 切断ボタン位置の色が発信前と同じため、通話終了の画面判定を使いません"
        "（通話中に位置を記録し直してください）";
    EXPECT_EQ(linesStartingWith(warning), 1);
    EXPECT_EQ(messages().at(1), warning);
    // Each attempt asks once before dialling, and its watch never asks: the check is off.
    std::vector<std::string> all;
    for (const auto& event : actions.events()) {
        all.push_back(event.what);
    }
    EXPECT_THAT(all, ElementsAre("callActive 1", kDial, "hangup", "callActive 1", kDial, "hangup",
                                 "callActive 1", kDial, "hangup"));
}

TEST_F(EngineSeries, ALeftOverCallWindowIsHungUpBeforeDialling) {
    configure([](AppConfig& c) { c.MaxAttempts = 1; });
    // Not sticky: the hang-up clears the match, which shows that a real call window was left over.
    actions.windowWithoutCall(1, /*sticky=*/false);
    // The window reads as open for the first 2 s of the call and closed from then on. The line is
    // silent, so only the window can end the attempt this early.
    actions.script({}, plays(Sound::silence(), [](double t) { return t < 2.0 ? 1 : 0; }));
    startSeries();
    waitForEnd();

    const auto events = actions.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].what, "callActive 1");
    EXPECT_EQ(events[1].what, "hangup");
    EXPECT_EQ(events[2].what, kDial);
    EXPECT_EQ(events[2].at - events[1].at, virtualMs(1200));
    EXPECT_EQ(messages().at(1), "前の通話画面が残っているため切断します");
    // The call-end check stayed on: the window closing ended the attempt.
    EXPECT_EQ(engine->State().Counts, (Counts{{"通話終了", 1}}));
}

TEST_F(EngineSeries, AStopDuringThePreDialCheckNeitherHangsUpNorDials) {
    // With 1 the engine would go on to hang up, with 0 it would go on to dial. The stop has to
    // prevent both.
    for (const int window : {1, 0}) {
        SCOPED_TRACE(window);
        actions.windowWithoutCall(window, /*sticky=*/true);
        // The check asks the helper, which can take seconds; the stop comes meanwhile.
        actions.onCallActive([&] { engine->Stop("停止ボタン"); });
        if (!monitor->Info().ok) {
            startCapture();
        }
        ASSERT_TRUE(engine->Start().has_value());
        // The stop comes from inside the engine's own task, and wait() does not cover a series
        // that is still running. The test therefore first waits for the series to be marked as
        // stopped.
        logs->waitUntil([&] { return !engine->State().Running; });
        engine->wait();
        EXPECT_THAT(actions.actions(), IsEmpty());
    }
    EXPECT_EQ(linesStartingWith("前の通話画面"), 0);
}

TEST_F(EngineSeries, TheSnapshotIsReplacedAfterEveryAttempt) {
    // A short busy attempt, then a long silent one: each snapshot holds its own attempt.
    actions.script({plays(Sound::busy()), plays(Sound::silence())}, plays(Sound::answeredAfter(1)));
    parkInPhase("インターバル", 1);
    startSeries();
    clock->waitParked();
    const auto first = engine->lastSnapshot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->minW(), 75);
    // The busy tone is known 0.2 s into its second burst: about 1.2 s of audio.
    EXPECT_GE(first->hist().size(), 55u);
    EXPECT_LE(first->hist().size(), 65u);

    // The new condition goes in before the release, or the engine could run on under the old one.
    // The release lowers the parked flag, so the next waitParked can only see a new park.
    parkInPhase("インターバル", 2);
    clock->release();
    clock->waitParked();
    const auto second = engine->lastSnapshot();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // 15 s of silence fill the whole history.
    EXPECT_EQ(second->hist().size(), 750u);

    // An empty condition lets every later sleep pass, so the third attempt can run to its end.
    clock->parkWhen(nullptr);
    clock->release();
    waitForEnd();
    const auto third = engine->lastSnapshot();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second);
    EXPECT_TRUE(engine->State().Connected);
    EXPECT_EQ(engine->State().Counts, (Counts{{"話中", 1}, {"無反応", 1}, {"応答", 1}}));
}

TEST_F(EngineSeries, ASecondStartWhileRunningChangesNothing) {
    actions.script({plays(Sound::busy())}, plays(Sound::ringing()));
    parkInPhase("呼出中", 2);
    startSeries();
    clock->waitParked();
    const auto before = engine->State();

    // Starting again is reported as success, not as an error, but must not reset the attempt, the
    // counts or the elapsed time. The engine is parked, so the elapsed times can be compared
    // exactly.
    EXPECT_TRUE(engine->Start().has_value());

    const auto after = engine->State();
    EXPECT_TRUE(after.Running);
    EXPECT_EQ(after.Attempt, 2);
    EXPECT_EQ(after.Counts, (Counts{{"話中", 1}}));
    EXPECT_EQ(after.Elapsed, before.Elapsed);
    EXPECT_EQ(linesStartingWith("リダイアル開始"), 1);
    engine->Stop("停止ボタン");
    engine->wait();
    EXPECT_THAT(actions.actions(), ElementsAre(kDial, "hangup", kDial));
}

TEST_F(EngineSeries, AStoppedSeriesFinishingItsDialLeavesTheNewerSeriesAlone) {
    auto gate = std::make_shared<Gate>();
    // The gate holds the first dial open until the test lets it fail. The newer series gets the
    // ringing sound from its own dial.
    actions.script({failsToDial("スマートフォン連携で通話中です", gate)}, plays(Sound::ringing()));
    startSeries();
    // The old task must already be inside its dial; stopped any earlier, it might never dial at
    // all.
    gate->waitEntered();
    // There is no wait() here: the old task is still held at the gate, and waiting for it would
    // block for ever.
    engine->Stop("停止ボタン");

    parkInPhase("呼出中");
    ASSERT_TRUE(engine->Start().has_value());
    clock->waitParked();  // the newer series rings

    gate->open();    // the old task's dial fails now
    engine->wait();  // every task but the running series' has ended

    const auto state = engine->State();
    EXPECT_TRUE(state.Running);
    EXPECT_EQ(state.Phase, "呼出中");
    EXPECT_EQ(state.Attempt, 1);
    EXPECT_THAT(state.Counts, IsEmpty());
    // The late failure is still logged, but it must not stop the newer series or change its state.
    EXPECT_THAT(messages(), Contains("発信操作に失敗: スマートフォン連携で通話中です"));
    EXPECT_THAT(messages(), Not(Contains("停止しました: 発信操作に失敗しました")));

    engine->Stop("停止ボタン");
    engine->wait();
    EXPECT_THAT(actions.actions(), ElementsAre(kDial, kDial));
    // One stop line for each series: the first was stopped during its dial, the second while
    // ringing.
    EXPECT_EQ(linesStartingWith("停止しました: 停止ボタン"), 2);
}

}  // namespace
}  // namespace quorvane
