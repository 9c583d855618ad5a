/*
 * Checks the history of call attempts, kept as one JSON record per line in one file per day. The
 * pure functions come first: toHistoryLine and parseHistory must be each other's inverse,
 * historyCsv builds the export, and the file name functions map a day to its file and back.
 * AttemptHistory then combines them on disk in a temporary folder, where appending, reading,
 * listing and removing days are tested, including a file damaged by an interrupted write.
 */
#include "app/history/attempt_history.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

LocalDateTime at(int year, int month, int day, int hour = 10, int minute = 0, int second = 0) {
    return LocalDateTime{year, month, day, hour, minute, second};
}

AttemptRecord busyAttempt(std::int64_t attempt, LocalDateTime time = at(2026, 12, 16)) {
    // The fractions 3.25 and 0.5 have exact binary forms, and the series start lies two seconds
    // before the default time.
    return AttemptRecord{time, "0312345678",         attempt, "busy", "話中音を検出", 3.25, 0, 0.5,
                         0,    "2026-12-16T09:59:58"};
}

std::string readText(const std::filesystem::path& file) {
    // Binary mode keeps Windows from turning CRLF into LF, so the comparison sees the bytes as
    // stored.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void appendText(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

TEST(AttemptHistoryLine, IsOneLineOfJsonThatReadsBackTheSame) {
    AttemptRecord answered{at(2026, 1, 2, 3, 4, 5),
                           "+81612345678",
                           12,
                           "answered",
                           "相手の応答音声を検出\n（改行つき）",
                           17.5,
                           3,
                           2.25,
                           0.41,
                           "2026-01-02T02:58:00"};
    const std::string line = toHistoryLine(answered);
    // The reason contains a line break, which must be written as an escape; a raw one would split
    // the record in two.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(line.starts_with(R"({"time":"2026-01-02T03:04:05","number":"+81612345678",)"))
        << line;
    EXPECT_EQ(parseHistory(line + "\n"), std::vector<AttemptRecord>{answered});
}

TEST(AttemptHistoryLine, SkipsWhatIsNotAWholeRecord) {
    const std::string good = toHistoryLine(busyAttempt(1));
    const std::string alsoGood = toHistoryLine(busyAttempt(2));
    // A line counts only when its line break is there, it parses, and it has the keys with the
    // right types and a real date. One bad line costs only itself: in the "torn line in the
    // middle" case, record 2 after it is still read. The second case is complete JSON, yet it is
    // skipped because without the break nothing shows that the write was finished.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::int64_t> attempts;
    } cases[] = {
        {"torn last line", good + "\n" + alsoGood.substr(0, 40), {1}},
        {"last line whole but without its break", good + "\n" + alsoGood, {1}},
        {"torn line in the middle", good.substr(0, 30) + "\n" + alsoGood + "\n", {2}},
        {"not JSON", "hello\n" + good + "\n", {1}},
        {"a key missing",
         R"({"time":"2026-12-16T10:00:00","number":"1"})"
         "\n" +
             good + "\n",
         {1}},
        {"a wrong type",
         R"({"time":"2026-12-16T10:00:00","number":"0","attempt":"1","outcome":"busy","reason":"","durationSec":1,"rings":0,"voiceSec":0,"fpScore":0,"series":""})"
         "\n",
         {}},
        {"an impossible time",
         R"({"time":"2026-02-30T10:00:00","number":"0","attempt":1,"outcome":"busy","reason":"","durationSec":1,"rings":0,"voiceSec":0,"fpScore":0,"series":""})"
         "\n",
         {}},
        {"empty lines", "\n\n" + good + "\n\n", {1}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> attempts;
        for (const AttemptRecord& r : parseHistory(c.text)) {
            attempts.push_back(r.attempt);
        }
        EXPECT_EQ(attempts, c.attempts) << c.name;
    }
}

TEST(AttemptHistoryCsv, IsUtf8WithAMarkAJapaneseHeaderAndQuotedText) {
    AttemptRecord answered{at(2026, 12, 16, 10, 5, 9),
                           "+81312345678",
                           3,
                           "answered",
                           "相手の\"応答\"音声, を検出",
                           12.26,
                           2,
                           1.5,
                           0.4123,
                           "2026-12-16T10:00:00"};
    AttemptRecord unknown = busyAttempt(4);
    // An outcome without a Japanese label goes into the file as it stands.
    unknown.outcome = "later";
    // Text that starts with = or + gets an apostrophe in front, so that a spreadsheet shows it as
    // text instead of calculating it. The international number in the first record is treated the
    // same way, while "0312345678" is not.
    unknown.reason = "=1+2";
    unknown.durationSec = 3.31;
    // Rounding by column: the length 12.26 becomes 12.3 and 3.31 becomes 3.3, while the match
    // score keeps two places, so 0.4123 becomes 0.41 and 0 becomes 0.00. Quotes inside text are
    // doubled, and the comma in the reason is harmless within the quotes.
    EXPECT_EQ(
        historyCsv({answered, unknown}),
        "\xEF\xBB\xBF"
        "時刻,番号,回,結果,理由,長さ（秒）,呼出音,音声（秒）,登録音声との一致,リダイアル開始\r\n"
        "\"2026-12-16 10:05:09\",\"'+81312345678\",3,\"応答\",\"相手の\"\"応答\"\"音声, "
        "を検出\",12.3,2,1.5,0.41,\"2026-12-16 10:00:00\"\r\n"
        "\"2026-12-16 10:00:00\",\"0312345678\",4,\"later\",\"'=1+2\",3.3,0,0.5,0.00,"
        "\"2026-12-16 09:59:58\"\r\n");
    // The first CRLF is also the last two bytes, so no row follows.
    EXPECT_EQ(historyCsv({}).find("\r\n"), historyCsv({}).size() - 2) << "only the header";
}

TEST(AttemptHistoryFiles, NamesTheFileOfADayAndReadsTheDayBack) {
    EXPECT_EQ(historyFileName(at(2026, 3, 7)), "20260307.jsonl");
    EXPECT_EQ(historyFileDay("20260307.jsonl"), at(2026, 3, 7, 0, 0, 0));
    // These names must not be taken for days, because removal by age works on the files of days: a
    // date that does not exist, a digit missing, another extension, a sign in place of a digit, a
    // further suffix, and letters.
    for (const char* other : {"20260230.jsonl", "2026037.jsonl", "20260307.log", "2026-307.jsonl",
                              "20260307.jsonl.tmp", "abcdefgh.jsonl"}) {
        EXPECT_EQ(historyFileDay(other), std::nullopt) << other;
    }
}

class AttemptHistoryTest : public ::testing::Test {
  protected:
    // Declared before history, which is built from its path; members are initialised in this order
    // and destroyed in reverse.
    testing::TempFolder data;
    AttemptHistory history{data.path()};
};

TEST_F(AttemptHistoryTest, AppendsToTheFileOfTheAttemptsDayCreatingTheFolder) {
    ASSERT_TRUE(history.append(busyAttempt(1)).has_value());
    ASSERT_TRUE(history.append(busyAttempt(2)).has_value());
    // One second past midnight already belongs to the next day's file.
    ASSERT_TRUE(history.append(busyAttempt(3, at(2026, 12, 17, 0, 0, 1))).has_value());

    EXPECT_EQ(history.readDay(at(2026, 12, 16)),
              (std::vector<AttemptRecord>{busyAttempt(1), busyAttempt(2)}));
    EXPECT_EQ(history.readDay(at(2026, 12, 17)).size(), 1u);
    EXPECT_TRUE(history.readDay(at(2026, 12, 18)).empty());
    // Newest day first, with the time of day set to midnight.
    EXPECT_EQ(history.days(),
              (std::vector<LocalDateTime>{at(2026, 12, 17, 0, 0, 0), at(2026, 12, 16, 0, 0, 0)}));
    EXPECT_EQ(readText(data.path() / "history" / "20261216.jsonl"),
              toHistoryLine(busyAttempt(1)) + "\n" + toHistoryLine(busyAttempt(2)) + "\n");
}

TEST_F(AttemptHistoryTest, ARecordAfterALineTornByACrashStaysALineOfItsOwn) {
    ASSERT_TRUE(history.append(busyAttempt(1)).has_value());
    const auto file = data.path() / "history" / "20261216.jsonl";
    appendText(file, toHistoryLine(busyAttempt(2)).substr(0, 25));  // the process was killed
    // The append has to notice that the file does not end in a line break and start a new line.
    // Otherwise record 3 would be joined to the 25 bytes of record 2, and both would be lost when
    // reading.
    ASSERT_TRUE(history.append(busyAttempt(3)).has_value());
    std::vector<std::int64_t> attempts;
    for (const AttemptRecord& r : history.readDay(at(2026, 12, 16))) {
        attempts.push_back(r.attempt);
    }
    EXPECT_EQ(attempts, (std::vector<std::int64_t>{1, 3}));
}

TEST_F(AttemptHistoryTest, RemovesTheDaysOlderThanItKeepsAndNothingElse) {
    for (const LocalDateTime day :
         {at(2026, 12, 16), at(2026, 9, 17), at(2026, 9, 16), at(2025, 12, 31)}) {
        ASSERT_TRUE(history.append(busyAttempt(1, day)).has_value());
    }
    appendText(data.path() / "history" / "notes.txt", "kept");
    // The limit is the 17th of September, so the 16th, at 91 days, and the last day of 2025 are
    // removed, which makes 2.
    EXPECT_EQ(history.removeOlderThan(at(2026, 12, 16), 90), 2);
    // 2026-09-17 is 90 days before 2026-12-16: still kept.
    EXPECT_EQ(history.days(),
              (std::vector<LocalDateTime>{at(2026, 12, 16, 0, 0, 0), at(2026, 9, 17, 0, 0, 0)}));
    EXPECT_TRUE(std::filesystem::exists(data.path() / "history" / "notes.txt"));
}

TEST_F(AttemptHistoryTest, AFolderThatCannotBeMadeIsReported) {
    // A plain file already has the name "history", so the folder cannot be created.
    appendText(data.path() / "history", "a file where the folder belongs");
    const auto appended = history.append(busyAttempt(1));
    ASSERT_FALSE(appended.has_value());
    EXPECT_TRUE(appended.error().message.starts_with("履歴フォルダー「"))
        << appended.error().message;
    // Listing the days gives an empty list here, not an error.
    EXPECT_TRUE(history.days().empty());
}

}  // namespace
}  // namespace quorvane
