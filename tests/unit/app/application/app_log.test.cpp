/*
 * Checks how one logged message travels through App: it gets a clock time and is kept as a line in
 * memory, written with its date to the day's file, and sent to the page as a script. The fixture
 * ties a temporary folder, a clock that stands still and an App together, and each test attaches
 * the file or the page it needs. The later tests cover the order of lines logged from several
 * threads, the formatting functions, and a log file that cannot be opened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application/app.hpp"
#include "app/application/log.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeLocalClock;
using testing::readBytes;
using testing::RecordingPage;
using testing::TempFolder;

class AppLog : public ::testing::Test {
  protected:
    AppLog() : app(LoadedConfig{}, folder.path() / "config.json", clock) {}

    // Opens the log through the same function on every call, so a second call acts as a restart.
    // The returned path is spelled out for 2 January 2025 and fits only while the clock is on that
    // day.
    std::filesystem::path openLog() {
        auto file = openDayLog(folder.path(), clock.now());
        EXPECT_TRUE(file.has_value());
        app.setLogFile(std::move(*file));
        return folder.path() / "logs" / "20250102.log";
    }

    // The folder and the clock must stay declared above app, because app's initializer reads both.
    // Destruction runs the other way, so app goes first.
    TempFolder folder;
    FakeLocalClock clock{{2025, 1, 2, 3, 4, 5}};
    App app;
};

TEST_F(AppLog, KeepsTheNewest500LinesInMemoryAndAllInTheFile) {
    const std::filesystem::path file = openLog();
    std::string expectedFile;
    for (int i = 1; i <= 501; ++i) {
        // Each message gets its own second: i = 501 gives 8 minutes and 21 seconds, hence
        // 13:08:21.
        clock.set({2025, 1, 2, 13, i / 60 % 60, i % 60});
        app.log("行 " + std::to_string(i));
        expectedFile +=
            formatLogFileLine(clock.now(), formatLogLine(clock.now(), "行 " + std::to_string(i)));
    }
    const auto lines = app.logLines();
    ASSERT_EQ(lines.size(), 500u);
    // With 501 lines logged and room for 500, the first has been dropped from memory, while the
    // file still holds it.
    EXPECT_EQ(lines.front(), "13:00:02  行 2");
    EXPECT_EQ(lines.back(), "13:08:21  行 501");
    EXPECT_EQ(readBytes(file), expectedFile);
    EXPECT_TRUE(expectedFile.starts_with("2025-01-02 13:00:01  行 1\n2025-01-02 13:00:02  行 2\n"));
}

TEST_F(AppLog, AMessageWithALineBreakIsOneEntryWrittenAsItCame) {
    const std::filesystem::path file = openLog();
    auto page = std::make_shared<RecordingPage>();
    app.setPage(page);
    app.log("一行目\n二行目");
    EXPECT_THAT(app.logLines(), ElementsAre("03:04:05  一行目\n二行目"));
    EXPECT_EQ(readBytes(file), "2025-01-02 03:04:05  一行目\n二行目\n");
    // In the raw string the line break is a backslash and an n, so the script carries an escape
    // where memory and file hold a real break.
    EXPECT_THAT(page->scripts(),
                ElementsAre(R"(window.addLog && addLog("03:04:05  一行目\n二行目"))"));
}

TEST_F(AppLog, WithoutFileOrPageLinesStillReachMemory) {
    app.log("起動しました");
    EXPECT_THAT(app.logLines(), ElementsAre("03:04:05  起動しました"));
}

TEST_F(AppLog, TheDaysFileIsAppendedToAndClosedOnRequest) {
    const std::filesystem::path file = openLog();
    app.log("一回目");
    app.setLogFile(std::nullopt);
    app.log("ファイルなし");
    openLog();  // a second start on the same day
    app.log("二回目");
    // This text gets no time or date and does not enter memory, so the count below stays at three.
    app.writeToLogFile("そのまま\n");
    EXPECT_EQ(readBytes(file),
              "2025-01-02 03:04:05  一回目\n2025-01-02 03:04:05  二回目\nそのまま\n");
    EXPECT_EQ(app.logLines().size(), 3u);
}

TEST_F(AppLog, TheFileIsNamedByTheStartDayAndNotTheLineDate) {
    const std::filesystem::path file = openLog();
    clock.set({2025, 1, 3, 0, 0, 1});  // past midnight
    app.log("翌日");
    EXPECT_EQ(readBytes(file), "2025-01-03 00:00:01  翌日\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "logs" / "20250103.log"));
}

TEST_F(AppLog, PageGetsTheLinesInTheOrderOfTheLog) {
    auto page = std::make_shared<RecordingPage>();
    app.setPage(page);
    {
        // Leaving this block joins the threads, so all 400 lines are in before they are read. The
        // limit of 500 is not reached and nothing is dropped.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    app.log(std::to_string(t) + ":" + std::to_string(i));
                }
            });
        }
    }
    const auto lines = app.logLines();
    const auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 400u);
    ASSERT_EQ(lines.size(), 400u);
    // The threads may interleave in any way; what must agree is the order in memory and the order
    // sent to the page.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(scripts[i], "window.addLog && addLog(" + jsArg(lines[i]) + ")") << i;
    }
}

TEST(LogFormat, LinesDatesAndFileNames) {
    const LocalDateTime at{2024, 12, 31, 23, 5, 9};
    EXPECT_EQ(formatLogLine(at, "x"), "23:05:09  x");
    EXPECT_EQ(formatLogFileLine(at, "23:05:09  x"), "2024-12-31 23:05:09  x\n");
    EXPECT_EQ(formatLocalDateTime(at), "2024-12-31 23:05:09");
    EXPECT_EQ(logFileName({2025, 3, 4, 0, 0, 0}), "20250304.log");
}

TEST(DayLog, AFolderInTheWayMeansNoLogFile) {
    TempFolder folder;
    // A directory with the log file's own name makes opening it fail.
    std::filesystem::create_directories(folder.path() / "logs" / "20250102.log");
    EXPECT_FALSE(openDayLog(folder.path(), {2025, 1, 2, 0, 0, 0}).has_value());
}

}  // namespace
}  // namespace quorvane
