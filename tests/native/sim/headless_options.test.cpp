// The headless runner's command line and its printing of the log as it is written.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "app/application/app.hpp"
#include "sim/headless_options.hpp"
#include "sim/headless_output.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::sim {
namespace {

using Args = std::vector<std::string_view>;

// Mixes the two ways of giving a value, as the next argument and after an equals sign, in one
// command line. A second, shortest line then pins down what each option is when nobody gives it.
TEST(SimHeadlessArgs, ReadsEveryOptionInAnyOrderAndEitherForm) {
    const auto parsed =
        parseHeadlessArgs({"--number", "03-1234-5678", "--headless", "--method=click", "--scenario",
                           "busy,ring:2+answer", "--data=/tmp/x", "--helper-delay", "40:30:400",
                           "--at=10:00:30", "--busy-windows", "3", "--key-delivery=both"});
    // The checks below dereference the result, so a refusal has to end the test here, with the
    // parser's own message.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->number, "03-1234-5678");
    EXPECT_EQ(parsed->method, "click");
    // A comma separates the steps of one number, so "busy,ring:2+answer" is one number with two
    // steps, not two numbers. The size is asserted because the next line indexes the first entry.
    ASSERT_EQ(parsed->scenario.numbers.size(), 1u);
    EXPECT_EQ(parsed->scenario.numbers[0].size(), 2u);
    EXPECT_EQ(parsed->data, std::filesystem::path("/tmp/x"));
    EXPECT_EQ(parsed->at, "10:00:30");
    EXPECT_EQ(parsed->busyWindows, 3);
    EXPECT_EQ(parsed->keyDelivery, KeyDelivery::both);
    // The option carries three numbers, 40:30:400, read as milliseconds. The fourth field is not
    // on the command line and must still come out as 8.
    EXPECT_EQ(parsed->helperDelay,
              (AnswerDelay{std::chrono::milliseconds(40), std::chrono::milliseconds(30),
                           std::chrono::milliseconds(400), 8}));

    // Only the three required options, again in another order.
    const auto plain = parseHeadlessArgs({"--headless", "--scenario", "busy", "--number", "117"});
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(plain->method, std::nullopt);
    EXPECT_EQ(plain->data, std::nullopt);
    EXPECT_EQ(plain->at, std::nullopt);           // at once
    EXPECT_EQ(plain->helperDelay, kSlowPcDelay);  // a slow PC unless told otherwise
    EXPECT_EQ(plain->busyWindows, 0);
    EXPECT_EQ(plain->keyDelivery, KeyDelivery::character);
}

// Each row spoils one thing in an otherwise complete command line, so the expected message can
// only be about that. Several rows sit just past an edge: 24:00 is one minute after the last time
// of a day, 9:30 lacks its leading zero, and KEYDOWN shows that the case of a value matters. An
// empty number counts as a missing one.
TEST(SimHeadlessArgs, RefusesWhatIsMissingUnknownRepeatedOrMalformed) {
    const struct {
        Args args;
        // Only a part of the message, so the rest of its wording may change without breaking the
        // row.
        std::string_view says;
    } cases[] = {
        {{"--scenario", "busy", "--number", "117"}, "--headless is missing"},
        {{"--headless", "--number", "117"}, "--scenario is missing"},
        {{"--headless", "--scenario", "busy"}, "--number is missing"},
        {{"--headless", "--scenario", "busy", "--number", ""}, "--number is missing"},
        {{"--headless", "--scenario", "hum", "--number", "117"}, "--scenario: unknown step"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--method", "fax"},
         "--method must be auto, click or uri"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--method"}, "needs a value"},
        {{"--headless", "--scenario", "busy", "--number", "1", "--number", "2"}, "given twice"},
        {{"--headless", "--headless", "--scenario", "busy", "--number", "117"}, "given twice"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--speed", "2"},
         "unknown argument --speed"},
        {{"--headless", "--scenario", "busy", "--number", "117", "extra"}, "unknown argument"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--data="}, "--data needs"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--helper-delay", "300"},
         "--helper-delay: give TYPICAL:SPREAD:SLOW"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--at", "24:00"},
         "--at must be HH:MM or HH:MM:SS"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--at", "9:30"},
         "--at must be HH:MM or HH:MM:SS"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--busy-windows", "-1"},
         "--busy-windows must be a number"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--busy-windows", "100"},
         "--busy-windows must be a number"},
        {{"--headless", "--scenario", "busy", "--number", "117", "--key-delivery", "KEYDOWN"},
         "--key-delivery must be char, keydown or both"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseHeadlessArgs(c.args);
        // Reading the error of a result that holds a value is undefined, so an accepted row ends
        // the test and the rows after it do not run.
        ASSERT_FALSE(parsed.has_value()) << c.says;
        EXPECT_NE(parsed.error().find(c.says), std::string::npos) << parsed.error();
    }
}

// The events are given as 30, 2.5 and 2.5 seconds and must come back as 2500, 2500 and 30000 ms.
// The two at the same moment keep the order they were typed in: switch before unplug.
TEST(SimAudioEvents, ReadsEventsInTheOrderOfTheirTimes) {
    using Kind = AudioEvent::Kind;
    const auto parsed = parseHeadlessArgs({"--headless", "--scenario", "busy", "--number", "117",
                                           "--audio-events", "sleep@30,switch@2.5,unplug@2.5"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->audioEvents,
              (std::vector<AudioEvent>{{Kind::Switch, std::chrono::milliseconds(2500)},
                                       {Kind::Unplug, std::chrono::milliseconds(2500)},
                                       {Kind::Sleep, std::chrono::milliseconds(30000)}}));
}

TEST(SimAudioEvents, RefusesWhatItCannotRead) {
    // Among these, "switch@1," leaves an empty event after its comma, and 1e400 is more than a
    // double can hold.
    for (const std::string_view bad :
         {"", "switch", "switch@", "switch@x", "switch@-1", "nap@3", "switch@1,", "switch@1e400"}) {
        EXPECT_FALSE(parseAudioEvents(bad).has_value()) << bad;
    }
    // The loop calls the event parser directly; this goes through the whole command line to see
    // that the refusal names the option it belongs to.
    const auto refused = parseHeadlessArgs({"--headless", "--scenario", "busy", "--number", "117",
                                            "--audio-events", "nap@3"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "--audio-events: \"nap\" is not switch, unplug or sleep");
}

// A toast and a script call reach the same page as the log lines, and the exact comparison at the
// end fails if either leaves a trace in the output.
TEST(SimHeadlessOutput, EveryLogLinePrintsAsItIsLoggedAndNothingElse) {
    // Declared first and so destroyed last, after the app that was given a path inside it.
    quorvane::testing::TempFolder folder;
    const auto file = folder.path() / "out.txt";
    std::FILE* stream = std::fopen(file.c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    LinePrinter printer(stream);
    // A fixed time with one-digit parts, so that the stamp also shows its zero padding: 9, 5 and 7
    // print as 09:05:07.
    quorvane::testing::FakeLocalClock clock(LocalDateTime{2026, 12, 15, 9, 5, 7});
    App app(LoadedConfig{}, folder.path() / "config.json", clock);
    app.setPage(std::make_shared<HeadlessPage>(printer));

    app.log("リダイアル開始: 0312345678（発信方式: 自動（最小化））");
    app.toast("音声を取得できません");
    app.eval("window.onConnected && onConnected()");
    // Quotes, a backslash and a line break must come out as they are, not escaped. The text after
    // the break starts a line with no time stamp of its own.
    app.log("引用符 \" と \\ と改行\nのある行");
    // The stream is buffered, and the file is read back by its path, so it has to be closed before
    // the comparison.
    std::fclose(stream);
    EXPECT_EQ(quorvane::testing::readBytes(file),
              "09:05:07  リダイアル開始: 0312345678（発信方式: 自動（最小化））\n"
              "09:05:07  引用符 \" と \\ と改行\nのある行\n");
}

}  // namespace
}  // namespace quorvane::sim
