#include <gtest/gtest.h>

#include <functional>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings/config.hpp"
#include "app/settings/config_file.hpp"
#include "app/settings/config_ranges.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using testing::TempFolder;
using testing::writeBytes;

struct RangeCase {
    std::string name;
    std::string json;                          // the members of a hand-edited file
    std::function<void(AppConfig&)> expected;  // on top of the loaded defaults
    std::vector<std::string> notes;            // the log lines, in the record's order
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadedOutOfRange : public ::testing::TestWithParam<RangeCase> {};

// A hand-edited file is repaired as it is read, and each changed value is told once.
TEST_P(LoadedOutOfRange, IsBroughtToItsBoundAndNoted) {
    const RangeCase& c = GetParam();
    TempFolder folder;
    const auto file = folder.path() / "config.json";
    writeBytes(file, R"({"configVersion": 3, )" + c.json + "}");
    const LoadedConfig loaded = loadConfigFile(file);

    LoadedConfig defaults = loadConfigFile(folder.path() / "none.json");
    AppConfig expected = defaults.config;
    c.expected(expected);
    EXPECT_EQ(loaded.config, expected);
    EXPECT_EQ(loaded.repairNotes, c.notes);
    EXPECT_TRUE(defaults.repairNotes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadedOutOfRange,
    ::testing::Values(
        // With announcements registered, 0 would match every voice: the person is hung up on.
        RangeCase{"ZeroMatchThresholdRisesToItsLowerBound",
                  R"("fpThreshold": 0)",
                  [](AppConfig& c) { c.FPThreshold = 0.5; },
                  {"設定ファイルの「登録音声の一致しきい値」(fpThreshold) の値 0 は使えないため "
                   "0.5 として読み込みました"}},
        // 0 dBFS would call everything silence, every call ending with no response.
        RangeCase{"ZeroSilenceLevelFallsToItsUpperBound",
                  R"("silenceDb": 0)",
                  [](AppConfig& c) { c.SilenceDB = -20; },
                  {"設定ファイルの「無音とみなす音量（dBFS）」(silenceDb) の値 0 は使えないため "
                   "-20 として読み込みました"}},
        RangeCase{"EveryValueOutsideIsRepairedInTheRecordsOrder",
                  R"("silenceDb": -120, "tonalRatio": 1.5, "voiceMinSec": 0.1, "fpThreshold": 1,
                     "intervalSec": 0.1, "maxAttempts": -3, "noProgressTimeout": -1,
                     "ringTimeoutSec": -5)",
                  [](AppConfig& c) {
                      c.SilenceDB = -80;
                      c.TonalRatio = 0.95;
                      c.VoiceMinSec = 0.4;
                      c.FPThreshold = 0.98;
                      c.IntervalSec = 0.3;
                      c.MaxAttempts = 0;
                      c.NoProgressTimeout = 0;
                      c.RingTimeoutSec = 0;
                  },
                  {"設定ファイルの「切断後の再発信までの間隔（秒）」(intervalSec) の値 0.1 "
                   "は使えないため 0.3 として読み込みました",
                   "設定ファイルの「最大発信回数」(maxAttempts) の値 -3 は使えないため 0 "
                   "として読み込みました",
                   "設定ファイルの「無反応で切断（秒）」(noProgressTimeout) の値 -1 "
                   "は使えないため 0 として読み込みました",
                   "設定ファイルの「呼出中のまま切断（秒）」(ringTimeoutSec) の値 -5 "
                   "は使えないため 0 として読み込みました",
                   "設定ファイルの「無音とみなす音量（dBFS）」(silenceDb) の値 -120 "
                   "は使えないため -80 として読み込みました",
                   "設定ファイルの「トーン判定の集中度」(tonalRatio) の値 1.5 は使えないため "
                   "0.95 として読み込みました",
                   "設定ファイルの「音声ありと判定する長さ（秒）」(voiceMinSec) の値 0.1 "
                   "は使えないため 0.4 として読み込みました",
                   "設定ファイルの「登録音声の一致しきい値」(fpThreshold) の値 1 は使えないため "
                   "0.98 として読み込みました"}},
        RangeCase{"ValuesOnTheBoundsStayAndAreNotNoted",
                  R"("silenceDb": -80, "tonalRatio": 0.95, "voiceMinSec": 5, "fpThreshold": 0.5,
                     "intervalSec": 0.3, "maxAttempts": 0, "ringTimeoutSec": 600,
                     "noProgressTimeout": 0)",
                  [](AppConfig& c) {
                      c.SilenceDB = -80;
                      c.TonalRatio = 0.95;
                      c.VoiceMinSec = 5;
                      c.FPThreshold = 0.5;
                      c.IntervalSec = 0.3;
                      c.RingTimeoutSec = 600;
                      c.NoProgressTimeout = 0;
                  },
                  {}},
        RangeCase{"ALargeAttemptCountAndIntervalHaveNoUpperBound",
                  R"("maxAttempts": 100000, "intervalSec": 3600)",
                  [](AppConfig& c) {
                      c.MaxAttempts = 100000;
                      c.IntervalSec = 3600;
                  },
                  {}}));

// The page's save runs normalize: a record sent with values outside is stored repaired, so what
// the page reads back is what the program uses.
TEST(KeepInRange, NormalizeRepairsWhatThePageSends) {
    AppConfig sent;
    sent.FPThreshold = 0;
    sent.SilenceDB = 0;
    sent.VoiceMinSec = 60;
    sent.TonalRatio = 0.1;
    sent.normalize();
    EXPECT_EQ(sent.FPThreshold, 0.5);
    EXPECT_EQ(sent.SilenceDB, -20);
    EXPECT_EQ(sent.VoiceMinSec, 5);
    EXPECT_EQ(sent.TonalRatio, 0.3);
}

// Not a value anyone typed (a number too large for a double reads as infinity): the default.
TEST(KeepInRange, ANumberThatIsNotFiniteTakesTheDefault) {
    AppConfig config;
    config.FPThreshold = std::numeric_limits<double>::quiet_NaN();
    config.SilenceDB = -std::numeric_limits<double>::infinity();
    config.IntervalSec = std::numeric_limits<double>::infinity();
    const std::vector<RangeRepair> repairs = keepInRange(config);
    EXPECT_EQ(config, AppConfig{});
    ASSERT_EQ(repairs.size(), 3u);
    EXPECT_EQ(repairs[0].key, "intervalSec");
    EXPECT_EQ(repairs[1].key, "silenceDb");
    EXPECT_EQ(repairs[2].key, "fpThreshold");
}

// The largest integers round to 2^63 as a double, which does not convert back to an integer.
TEST(KeepInRange, TheLargestAttemptCountIsKeptAsItIs) {
    AppConfig config;
    config.MaxAttempts = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(keepInRange(config).empty());
    EXPECT_EQ(config.MaxAttempts, std::numeric_limits<std::int64_t>::max());
}

TEST(KeepInRange, TheDefaultsLieInsideEveryRange) {
    AppConfig config;
    EXPECT_TRUE(keepInRange(config).empty());
    EXPECT_EQ(config, AppConfig{});
}

}  // namespace
}  // namespace quorvane
