/*
 * Checks how App records call attempts once a history is opened on it, and how old days are
 * removed at that moment. The tests put days on disk through a separate AttemptHistory on the same
 * folder, open the history on the app, and then read the folder and the log to see the effect. The
 * number of days kept comes from the settings, so these must be changed before opening.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/application/app.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using testing::FakeLocalClock;
using testing::TempFolder;

class AppHistory : public ::testing::Test {
  protected:
    AppHistory() : app(LoadedConfig{}, folder.path() / "config.json", clock) {}

    AttemptRecord attempt(std::int64_t n) const {
        return AttemptRecord{clock.now(), "0312345678",         n, "busy", "話中音を検出", 2, 0, 0,
                             0,           "2025-01-02T03:00:00"};
    }

    TempFolder folder;
    FakeLocalClock clock{{2025, 1, 2, 3, 4, 5}};
    // Must stay below folder and clock: members are built in the order of declaration, and the
    // constructor uses both to make the app.
    App app;
};

TEST_F(AppHistory, WithoutAHistoryNothingIsRecorded) {
    app.recordAttempt(attempt(1));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "history"));
    EXPECT_TRUE(app.logLines().empty());
}

TEST_F(AppHistory, OpeningRemovesTheOldDaysAndSaysSoThenRecords) {
    AttemptHistory earlier(folder.path());
    // The limit is 90 days: 3 October is removed, while 4 October is exactly 90 days before 2
    // January and stays.
    for (const LocalDateTime day : {LocalDateTime{2024, 10, 3, 9, 0, 0},  // 91 days before
                                    LocalDateTime{2024, 10, 4, 9, 0, 0}}) {
        AttemptRecord old = attempt(1);
        old.time = day;
        ASSERT_TRUE(earlier.append(old).has_value());
    }
    openAttemptHistory(app, folder.path());
    ASSERT_EQ(app.logLines().size(), 1u);
    EXPECT_EQ(app.logLines().front(),
              "03:04:05  古い発信履歴を削除しました（1 日分、90 日より前）");

    app.recordAttempt(attempt(1));
    app.recordAttempt(attempt(2));
    EXPECT_EQ(earlier.readDay(clock.now()).size(), 2u);
    // The two days are 4 October and today, which holds both new records.
    EXPECT_EQ(earlier.days().size(), 2u);
}

TEST_F(AppHistory, TheSettingsSayHowManyDaysAreKept) {
    app.updateConfig([](AppConfig& cfg) { cfg.HistoryDays = 7; });
    AttemptHistory earlier(folder.path());
    for (const LocalDateTime day : {LocalDateTime{2024, 12, 25, 9, 0, 0},  // 8 days before
                                    LocalDateTime{2024, 12, 26, 9, 0, 0}}) {
        AttemptRecord old = attempt(1);
        old.time = day;
        ASSERT_TRUE(earlier.append(old).has_value());
    }
    openAttemptHistory(app, folder.path());
    EXPECT_EQ(app.logLines(), std::vector<std::string>{
                                  "03:04:05  古い発信履歴を削除しました（1 日分、7 日より前）"});
    EXPECT_EQ(earlier.days().size(), 1u);
}

TEST_F(AppHistory, AFailingHistoryIsLoggedOnceUntilItWorksAgain) {
    openAttemptHistory(app, folder.path());
    const auto historyFolder = folder.path() / "history";
    // A plain file under the folder's name makes each append fail, yet the two attempts below give
    // one log line.
    std::ofstream(historyFolder) << "a file where the folder belongs";
    app.recordAttempt(attempt(1));
    app.recordAttempt(attempt(2));
    ASSERT_EQ(app.logLines().size(), 1u);
    EXPECT_THAT(app.logLines().front(), ::testing::HasSubstr("注意: 発信履歴を記録できません: "));

    std::filesystem::remove(historyFolder);
    // This success ends the silence, so the next failure is logged anew.
    app.recordAttempt(attempt(3));  // works again
    ASSERT_EQ(AttemptHistory(folder.path()).readDay(clock.now()).size(), 1u);
    // The name now belongs to a folder with a day file in it, which plain remove would refuse to
    // delete.
    std::filesystem::remove_all(historyFolder);
    std::ofstream(historyFolder) << "broken again";
    app.recordAttempt(attempt(4));
    EXPECT_EQ(app.logLines().size(), 2u) << "a new failure after a success is told again";
}

}  // namespace
}  // namespace quorvane
