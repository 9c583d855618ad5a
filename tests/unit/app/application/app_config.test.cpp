/*
 * Checks how App holds its settings in memory, saves them to config.json and hands them to the
 * page. Most tests prepare the file, load it into an App, change the record through updateConfig
 * and then load the file again to compare it with the live record. Failures and repairs are
 * observed through the log lines, whose time comes from a fake clock. The last tests cover the
 * JSON text made for page scripts and the two flags that admit one holder each.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application/app.hpp"
#include "app/settings/config_codec.hpp"
#include "app/settings/config_file.hpp"
#include "support/fake_clock.hpp"
#include "support/golden_config.hpp"
#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeLocalClock;
using ::testing::HasSubstr;
using testing::readBytes;
using testing::RecordingPage;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::writeBytes;

class AppSettings : public ::testing::Test {
  protected:
    // Each test gets its own folder, so this file does not exist until the test writes it or the
    // app saves.
    std::filesystem::path file() const { return folder.path() / "config.json"; }

    // Loads the file as it is at this moment, so a test must write its starting content before
    // calling this.
    std::unique_ptr<App> startApp() {
        return std::make_unique<App>(loadConfigFile(file()), file(), clock);
    }

    TempFolder folder;
    // This fixed moment gives both the "03:04:05" in front of log lines and the "20250102-030405"
    // in the name of a kept broken file.
    FakeLocalClock clock{{2025, 1, 2, 3, 4, 5}};
};

TEST_F(AppSettings, ConfigIsACopyAndUpdateConfigSavesTheChange) {
    auto app = startApp();
    AppConfig copy = app->Config();
    copy.Number = "not live";
    copy.Presets.clear();
    EXPECT_EQ(app->Config().Number, "");
    EXPECT_EQ(app->Config().Presets.size(), 10u);
    // Loading a missing file gives the defaults without creating it; the first save does that.
    EXPECT_FALSE(std::filesystem::exists(file()));

    app->updateConfig([](AppConfig& c) { c.Number = "0312345678"; });
    EXPECT_EQ(app->Config().Number, "0312345678");
    EXPECT_EQ(loadConfigFile(file()).config, app->Config());
    EXPECT_TRUE(app->logLines().empty());
}

// A hand-edited value out of range is told in the log once, when start-up asks (after the log
// file is open), and the file itself is not rewritten by loading.
TEST_F(AppSettings, ValuesRepairedOnLoadAreLoggedOnce) {
    // Only fpThreshold is out of range: 0 is read as 0.5, while -50 is accepted and so adds no log
    // line.
    writeBytes(file(), R"({"configVersion": 3, "fpThreshold": 0, "silenceDb": -50})");
    auto app = startApp();
    EXPECT_EQ(app->Config().FPThreshold, 0.5);
    EXPECT_TRUE(app->logLines().empty());
    app->logLoadRepairs();
    app->logLoadRepairs();
    EXPECT_THAT(
        app->logLines(),
        ElementsAre("03:04:05  設定ファイルの「登録音声の一致しきい値」(fpThreshold) の値 0 "
                    "は使えないため 0.5 として読み込みました"));
    EXPECT_EQ(readBytes(file()), R"({"configVersion": 3, "fpThreshold": 0, "silenceDb": -50})");
}

TEST_F(AppSettings, AFailedSaveKeepsTheChangeLogsItAndTheNextSaveWritesBoth) {
    // A file where the data folder should be: the folder cannot be made, so the save fails.
    const std::filesystem::path blocker = folder.path() / "blocked";
    std::ofstream(blocker) << "not a folder";
    const std::filesystem::path missing = blocker / "config.json";
    App app(loadConfigFile(missing), missing, clock);
    app.updateConfig([](AppConfig& c) { c.Number = "first"; });
    EXPECT_EQ(app.Config().Number, "first");
    // An assertion that ends the test here keeps the [0] below from reading an empty list.
    ASSERT_EQ(app.logLines().size(), 1u);
    EXPECT_THAT(app.logLines()[0], StartsWith("03:04:05  設定の保存に失敗: "));
    // The error names the temporary file because a save writes there before config.json is
    // touched.
    EXPECT_THAT(app.logLines()[0], HasSubstr("config.json.tmp"));

    // With the blocking file gone, the next save can create the folder. It writes the whole live
    // record, which is how "first" reaches the disk along with the 9.
    std::filesystem::remove(blocker);
    app.updateConfig([](AppConfig& c) { c.MaxAttempts = 9; });
    const AppConfig saved = loadConfigFile(missing).config;
    EXPECT_EQ(saved.Number, "first");
    EXPECT_EQ(saved.MaxAttempts, 9);
    EXPECT_EQ(app.logLines().size(), 1u);
}

// Saves run outside the lock, so they can race; the file must end with the newest record and
// never be torn by two saves sharing the temporary file.
TEST_F(AppSettings, ConcurrentUpdatesLeaveTheLastRecordInTheFile) {
    auto app = startApp();
    constexpr int kThreads = 8;
    constexpr int kUpdates = 25;
    {
        // The threads join when this block ends, so the checks below see every update and its save
        // finished.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kUpdates; ++i) {
                    app->updateConfig([&](AppConfig& c) {
                        ++c.MaxAttempts;
                        c.Number = std::to_string(t) + "-" + std::to_string(i);
                        // The thread number runs from 0 to 7 and stays inside the ten default
                        // presets.
                        c.Presets[static_cast<std::size_t>(t)].Number = c.Number;
                    });
                }
            });
        }
    }
    const AppConfig live = app->Config();
    // 8 threads with 25 updates each give 200, counted from zero; a lost increment would mean that
    // two updates changed the same old record.
    EXPECT_EQ(live.MaxAttempts, kThreads * kUpdates);
    const LoadedConfig saved = loadConfigFile(file());
    EXPECT_FALSE(saved.unparsable);
    EXPECT_EQ(saved.config, live);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "config.json.tmp"));
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(app->logLines().empty()) << app->logLines().front();
}

TEST_F(AppSettings, AnUnparsableFileIsKeptAndLoggedBeforeTheFirstSave) {
    // The array and the outer object are never closed, so the text is not valid JSON.
    const std::string broken = "{\"presets\": [{\"name\": \"病院\", \"number\": \"0120\"}";
    writeBytes(file(), broken);
    auto app = startApp();
    // An unreadable file gives the same record as a missing one.
    EXPECT_EQ(app->Config(), loadConfigFile(folder.path() / "none.json").config);

    app->updateConfig([](AppConfig& c) { c.Number = "1"; });
    const std::filesystem::path kept = folder.path() / "config.json.broken-20250102-030405";
    EXPECT_EQ(readBytes(kept), broken);
    EXPECT_THAT(app->logLines(),
                ElementsAre("03:04:05  設定ファイルを読み込めなかったため、元のファイルを " +
                            pathToUtf8(kept) + " に保存しました"));
    EXPECT_EQ(loadConfigFile(file()).config.Number, "1");

    // Only the first save keeps a copy.
    clock.set({2025, 1, 2, 3, 4, 6});
    app->updateConfig([](AppConfig& c) { c.Number = "2"; });
    // The clock has moved on by one second, so a second copy would carry this new name and could
    // not hide behind the first.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "config.json.broken-20250102-030406"));
    EXPECT_EQ(app->logLines().size(), 1u);
    EXPECT_EQ(loadConfigFile(file()).config.Number, "2");
}

TEST_F(AppSettings, AReadableFileIsReplacedWithoutACopy) {
    writeBytes(file(), R"({"number": "1"})");
    auto app = startApp();
    app->updateConfig([](AppConfig& c) { c.Number = "2"; });
    EXPECT_EQ(loadConfigFile(file()).config.Number, "2");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++entries;
    }
    // A single entry means that neither a kept copy nor the temporary file is left beside
    // config.json.
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(app->logLines().empty());
}

TEST_F(AppSettings, WhenTheBrokenFileCannotBeKeptItIsNotOverwritten) {
    writeBytes(file(), "{broken");
    auto app = startApp();
    // Folders under every name the copy could take make the copy fail.
    const std::string stamp = "config.json.broken-20250102-030405";
    std::filesystem::create_directory(folder.path() / stamp);
    // The copy may take the plain stamped name or one with a suffix from -2 to -100, so 100
    // folders block them all.
    for (int n = 2; n <= 100; ++n) {
        std::filesystem::create_directory(folder.path() / (stamp + "-" + std::to_string(n)));
    }
    app->updateConfig([](AppConfig& c) { c.Number = "1"; });
    EXPECT_EQ(app->Config().Number, "1");
    // Without a copy the save is given up, since writing would destroy the only original; the
    // change lives on in memory alone.
    EXPECT_EQ(readBytes(file()), "{broken");
    ASSERT_EQ(app->logLines().size(), 1u);
    EXPECT_THAT(app->logLines()[0], StartsWith("03:04:05  設定の保存に失敗: "));
}

TEST_F(AppSettings, PageScriptsOfToastAndPushConfig) {
    auto app = startApp();
    app->toast("保存しました");
    app->pushConfig();  // no page yet: nothing happens
    auto page = std::make_shared<RecordingPage>();
    app->setPage(page);
    app->toast("<b>");
    app->updateConfig([](AppConfig& c) { c.Number = "03"; });
    app->pushConfig();

    const auto scripts = page->scripts();
    // Two scripts, from the second toast and from pushConfig: the toast sent before a page was set
    // is not kept for later, and updateConfig does not push by itself.
    ASSERT_EQ(scripts.size(), 2u);
    // The angle brackets are escaped so that the text cannot form a tag where the script is
    // embedded in HTML.
    EXPECT_EQ(scripts[0], R"(window.toast && toast("\u003cb\u003e"))");
    const std::string prefix = "window.onConfig && onConfig(";
    ASSERT_THAT(scripts[1], StartsWith(prefix));
    ASSERT_TRUE(scripts[1].ends_with(")"));
    // Cuts off the prefix and the closing parenthesis, leaving just the JSON argument.
    const std::string argument =
        scripts[1].substr(prefix.size(), scripts[1].size() - prefix.size() - 1);
    EXPECT_EQ(argument.find('\n'), std::string::npos);
    AppConfig pushed;
    // A new record starts with the default presets; clearing them makes sure that the presets
    // compared below came from the argument.
    pushed.Presets.clear();
    ASSERT_TRUE(decodeConfig(argument, pushed));
    EXPECT_EQ(pushed, app->Config());

    app->setPage(nullptr);
    app->toast("gone");
    // The test still shares ownership of the page, so it can count the scripts after the app has
    // let go of it.
    EXPECT_EQ(page->scripts().size(), 2u);
}

TEST(JsArg, GivesJsonTextOrNothing) {
    EXPECT_EQ(jsArg("行\n\"</script>\""), R"("行\n\"\u003c/script\u003e\"")");
    EXPECT_EQ(jsArg(std::string("a")), R"("a")");
    nlohmann::ordered_json value = {{"running", true}, {"elapsed", 1.0},   {"ratio", 0.55},
                                    {"count", 3},      {"list", {1, "x"}}, {"none", nullptr}};
    // A whole double such as 1.0 is written as 1, and the keys keep the order in which they were
    // given.
    EXPECT_EQ(jsArg(value),
              R"({"running":true,"elapsed":1,"ratio":0.55,"count":3,"list":[1,"x"],"none":null})");
    // JSON has no form for NaN, so the result is empty text, also when the NaN sits in one field
    // of a record as below.
    EXPECT_EQ(jsArg(nlohmann::ordered_json(std::nan(""))), "");
    AppConfig config;
    config.IntervalSec = std::nan("");
    EXPECT_EQ(jsArg(config), "");
}

TEST(SingleRunFlags, OnlyOneHolderAtATime) {
    TempFolder folder;
    App app(LoadedConfig{}, folder.path() / "config.json");
    EXPECT_TRUE(app.tryBeginBusyOp());
    EXPECT_FALSE(app.tryBeginBusyOp());
    EXPECT_TRUE(app.tryBeginPLPreparing());  // the two flags are independent
    EXPECT_FALSE(app.tryBeginPLPreparing());
    // Ending one operation frees its own flag, which can then be taken again.
    app.endBusyOp();
    EXPECT_TRUE(app.tryBeginBusyOp());
    app.endPLPreparing();
    EXPECT_TRUE(app.tryBeginPLPreparing());
}

}  // namespace
}  // namespace quorvane
