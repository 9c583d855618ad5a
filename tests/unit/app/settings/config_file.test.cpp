/*
 * Checks the settings file on disk: loading, saving, the copy kept of a broken file, and the
 * choice of folder. A load decodes the file over the defaults, carries old versions forward,
 * repairs bad values and must not write. A save encodes first, writes a temporary file beside the
 * target and then renames it over, so the tests make each of those steps fail and look at what is
 * left. Loaded records come back normalized, which is why expected ones go through `normalized`.
 * Each test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>

#include "app/settings/config_codec.hpp"
#include "app/settings/config_file.hpp"
#include "support/golden_config.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using testing::goldenRecord;
using testing::readBytes;
using testing::TempFolder;
using testing::testData;
using testing::writeBytes;

AppConfig normalized(AppConfig config) {
    config.normalize();
    return config;
}

// Googletest builds a new fixture for each test, so each starts with its own folder and no
// settings file.
class ConfigFile : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return folder.path() / "config.json"; }
    // The name a save writes to before the rename; tests look for it to see whether a save cleaned
    // up.
    std::filesystem::path temporary() const { return folder.path() / "config.json.tmp"; }

    TempFolder folder;
};

// A missing file is not an error: `unparsable` stays false, and the caller gets a complete record
// with ten presets and the end-call point filled in.
TEST_F(ConfigFile, MissingFileGivesTheNormalizedDefaultsAndWritesNothing) {
    const LoadedConfig loaded = loadConfigFile(file());
    EXPECT_FALSE(loaded.unparsable);
    EXPECT_EQ(loaded.config, normalized(AppConfig{}));
    EXPECT_EQ(loaded.config.Presets.size(), 10u);
    EXPECT_EQ(loaded.config.ConfigVersion, 3);
    EXPECT_EQ(loaded.config.HangupPos, endCallPoint());
    EXPECT_FALSE(std::filesystem::exists(file()));
}

struct LoadCase {
    std::string name;
    std::string text;
    std::function<void(AppConfig&)> expectedChange;  // on top of the normalized defaults
};

// Lets googletest show the case by name instead of as raw bytes. It is found through the type's
// namespace, so it has to stay beside `LoadCase`.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadConfigFile : public ConfigFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadConfigFile, ReadsMigratesAndRepairs) {
    writeBytes(file(), GetParam().text);
    const std::string before = readBytes(file());
    const LoadedConfig loaded = loadConfigFile(file());
    // The change is applied to the normalized defaults, so a case names just the fields its text
    // should alter, and the comparison holds the rest to their defaults.
    AppConfig expected = normalized(AppConfig{});
    GetParam().expectedChange(expected);
    EXPECT_EQ(loaded.config, expected);
    EXPECT_FALSE(loaded.unparsable);
    EXPECT_EQ(readBytes(file()), before) << "loading must not write";
}

// Process and the UI Automation fields are left at their defaults, which is why the JSON of the
// cases blanks them one by one: keys that were absent would keep the end-call element's values.
ScreenPoint recordedPoint() {
    ScreenPoint point;
    point.Set = true;
    point.X = 5;
    point.Y = 6;
    return point;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadConfigFile,
    ::testing::Values(
        LoadCase{"WithoutVersionEverythingIsMigrated",
                 R"({"dialMethod": "click", "minimizePhoneLink": false, "minimizeCallWin": false,
                     "autoStartPhoneLink": false,
                     "hangupPos": {"set": true, "x": 5, "y": 6, "process": "", "useUia": false,
                                   "uiaName": "", "uiaId": "", "uiaType": ""}})",
                 [](AppConfig&) {}},
        LoadCase{"VersionTwoOnlyTurnsThePreparationOn",
                 R"({"configVersion": 2, "dialMethod": "click", "minimizePhoneLink": false,
                     "minimizeCallWin": false, "autoStartPhoneLink": false,
                     "hangupPos": {"set": true, "x": 5, "y": 6, "process": "", "useUia": false,
                                   "uiaName": "", "uiaId": "", "uiaType": ""}})",
                 [](AppConfig& c) {
                     // `AutoStartPL` is absent here although the file says false: loading version
                     // 2 resets it to the default. The click method and the recorded point are
                     // kept, which a file without a version loses.
                     c.DialMethod = "click";
                     c.MinimizePhoneLink = c.MinimizeCallWin = false;
                     c.HangupPos = recordedPoint();
                 }},
        LoadCase{"ClickWithRecordedPointSurvives",
                 R"({"configVersion": 3, "dialMethod": "click", "autoStartPhoneLink": false,
                     "hangupPos": {"set": true, "x": 5, "y": 6, "process": "", "useUia": false,
                                   "uiaName": "", "uiaId": "", "uiaType": ""}})",
                 [](AppConfig& c) {
                     // A version 3 file keeps its false for `AutoStartPL`, since no migration
                     // applies to it.
                     c.DialMethod = "click";
                     c.AutoStartPL = false;
                     c.HangupPos = recordedPoint();
                 }},
        LoadCase{"ShortIntervalIsRaised", R"({"configVersion": 3, "intervalSec": 0.1})",
                 [](AppConfig& c) { c.IntervalSec = 0.3; }},
        LoadCase{"NegativeIntervalIsRaised", R"({"configVersion": 3, "intervalSec": -4})",
                 [](AppConfig& c) { c.IntervalSec = 0.3; }},
        LoadCase{"IntervalAtTheLimitStays", R"({"configVersion": 3, "intervalSec": 0.3})",
                 [](AppConfig& c) { c.IntervalSec = 0.3; }},
        LoadCase{"LongIntervalStays", R"({"configVersion": 3, "intervalSec": 2.5})",
                 [](AppConfig& c) { c.IntervalSec = 2.5; }},
        LoadCase{"TwelvePresetsLoadAsTheFirstTen",
                 R"({"presets": [{"name": "a", "number": "1"}, {"number": "2"}, {}, {}, {}, {},
                                 {}, {}, {}, {"name": "j"}, {"name": "k"}, {"name": "l"}]})",
                 [](AppConfig& c) {
                     // Slot 9, the tenth, is the last to survive; `k` and `l` are cut off.
                     c.Presets[0] = {"a", "1"};
                     c.Presets[1] = {"", "2"};
                     c.Presets[9] = {"j", ""};
                 }},
        LoadCase{"ThreePresetsArePadded",
                 R"({"presets": [{"name": "a", "number": "1"}, {"name": "b"}, {"name": "c"}]})",
                 [](AppConfig& c) {
                     c.Presets[0] = {"a", "1"};
                     c.Presets[1] = {"b", ""};
                     c.Presets[2] = {"c", ""};
                 }},
        LoadCase{"ATextMaxAttemptsIsSkippedAndTheRestTaken",
                 R"({"configVersion": 3, "maxAttempts": "5", "number": "0312345678",
                     "ringTimeoutSec": 30, "alertSound": false})",
                 [](AppConfig& c) {
                     c.Number = "0312345678";
                     c.RingTimeoutSec = 30;
                     c.AlertSound = false;
                 }}),
    [](const auto& info) { return info.param.name; });

// The rule set is taken only as one of the two integers; anything else, or a file from before the
// choice, judges by the standard rules. The number after it must be taken whatever happens.
TEST_F(ConfigFile, RuleSetLoadsAsStoredOnlyWhenKnown) {
    // Each member text brings its own comma, so the empty one still gives valid JSON. A quoted "1"
    // or a `true` is not converted to a rule set either.
    const std::pair<const char*, int> cases[] = {
        {"", detect::RulesStandard},
        {R"("detectRules": 1,)", detect::RulesV12},
        {R"("detectRules": 2,)", detect::RulesStandard},
        {R"("DetectRules": 1,)", detect::RulesV12},
        {R"("detectRules": 0,)", detect::RulesStandard},
        {R"("detectRules": 3,)", detect::RulesStandard},
        {R"("detectRules": -1,)", detect::RulesStandard},
        {R"("detectRules": 4294967297,)", detect::RulesStandard},  // 1 if cut to 32 bits
        {R"("detectRules": "2",)", detect::RulesStandard},
        {R"("detectRules": "1",)", detect::RulesStandard},
        {R"("detectRules": 1.5,)", detect::RulesStandard},
        {R"("detectRules": true,)", detect::RulesStandard},
        {R"("detectRules": null,)", detect::RulesStandard},
    };
    for (const auto& [member, expected] : cases) {
        const std::string text =
            std::string(R"({"configVersion": 3, )") + member + R"( "number": "99"})";
        writeBytes(file(), text);
        const LoadedConfig loaded = loadConfigFile(file());
        EXPECT_FALSE(loaded.unparsable) << text;
        EXPECT_EQ(loaded.config.DetectRules, expected) << text;
        EXPECT_EQ(loaded.config.Number, "99") << text;
    }
}

TEST_F(ConfigFile, EachRuleSetSurvivesASaveAndALoad) {
    for (const int rules : {detect::RulesV12, detect::RulesStandard}) {
        AppConfig config = normalized(AppConfig{});
        config.DetectRules = rules;
        ASSERT_TRUE(saveConfigFile(config, file()).has_value());
        // The space after the colon belongs to the indented form, and the comma ends the number,
        // so 1 could not match a longer figure.
        EXPECT_NE(readBytes(file()).find("\"detectRules\": " + std::to_string(rules) + ","),
                  std::string::npos);
        EXPECT_EQ(loadConfigFile(file()).config, config) << rules;
    }
}

// Valid JSON that is not an object counts as unparsable too, like a cut-off or empty file. The
// text stays on disk unchanged, so it can still be copied aside by `keepBrokenConfig`.
TEST_F(ConfigFile, TextThatIsNotJsonGivesTheDefaultsAndIsReportedUnparsable) {
    for (const char* text : {"{\"number\": \"1\", ", "", "[1, 2]"}) {
        writeBytes(file(), text);
        const LoadedConfig loaded = loadConfigFile(file());
        EXPECT_TRUE(loaded.unparsable) << text;
        EXPECT_EQ(loaded.config, normalized(AppConfig{})) << text;
        EXPECT_EQ(readBytes(file()), text);
    }
}

// Saving writes the record as given, while loading normalizes. The first half therefore compares
// bytes with a raw record, and the second starts from a normalized one so that the loaded record
// can equal it.
TEST_F(ConfigFile, SavesTheGoldenBytesAndReadsThemBack) {
    ASSERT_TRUE(saveConfigFile(goldenRecord(), file()).has_value());
    EXPECT_EQ(readBytes(file()), readBytes(testData("config_golden.json")));
    EXPECT_FALSE(std::filesystem::exists(temporary()));

    const AppConfig record = normalized(goldenRecord());
    ASSERT_TRUE(saveConfigFile(record, file()).has_value());
    const LoadedConfig loaded = loadConfigFile(file());
    EXPECT_FALSE(loaded.unparsable);
    EXPECT_EQ(loaded.config, record);
}

TEST_F(ConfigFile, ASaveReplacesTheFileAndLeavesNoTemporary) {
    AppConfig first = normalized(AppConfig{});
    first.Number = "111";
    AppConfig second = normalized(goldenRecord());
    second.Number = "222";
    ASSERT_TRUE(saveConfigFile(first, file()).has_value());
    ASSERT_TRUE(saveConfigFile(second, file()).has_value());
    EXPECT_EQ(loadConfigFile(file()).config, second);
    EXPECT_FALSE(std::filesystem::exists(temporary()));
    // A leftover temporary file from a failed save is simply overwritten.
    writeBytes(temporary(), "leftover");
    ASSERT_TRUE(saveConfigFile(first, file()).has_value());
    EXPECT_EQ(loadConfigFile(file()).config, first);
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

// The user may delete the data folder while the program runs; the session's changes must not
// be lost with it.
TEST_F(ConfigFile, ASaveMakesTheFolderAgainWhenItWasRemoved) {
    // The `Quorvane` folder does not exist yet, so the first save has to create it, as does the
    // one after the removal.
    const std::filesystem::path inner = folder.path() / "Quorvane" / "config.json";
    const AppConfig first = normalized(AppConfig{});
    ASSERT_TRUE(saveConfigFile(first, inner).has_value());
    std::filesystem::remove_all(folder.path() / "Quorvane");
    AppConfig changed = normalized(goldenRecord());
    changed.Number = "333";
    ASSERT_TRUE(saveConfigFile(changed, inner).has_value());
    EXPECT_EQ(loadConfigFile(inner).config, changed);
}

TEST_F(ConfigFile, AFailedRenameLeavesTheOldFileAndTheTemporary) {
    AppConfig old = normalized(AppConfig{});
    old.Number = "old";
    ASSERT_TRUE(saveConfigFile(old, file()).has_value());
    const std::string oldBytes = readBytes(file());

    AppConfig changed = old;
    changed.Number = "new";
    // Takes the place of the rename step, so the failure is the same on every platform and needs
    // no special file rights.
    const auto refuse = [](const std::filesystem::path&, const std::filesystem::path&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    const auto result = saveConfigFile(changed, file(), refuse);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("置き換えられませんでした"), std::string::npos)
        << result.error().message;
    EXPECT_EQ(readBytes(file()), oldBytes);
    // The temporary file is complete and holds the new settings, so they are not lost when the
    // swap fails.
    EXPECT_EQ(readBytes(temporary()), encodeConfig(changed, 2).value());
}

TEST_F(ConfigFile, AFailedTemporaryWriteLeavesTheFileUntouched) {
    AppConfig old = normalized(AppConfig{});
    ASSERT_TRUE(saveConfigFile(old, file()).has_value());
    const std::string oldBytes = readBytes(file());
    std::filesystem::create_directory(temporary());  // cannot be opened as a file

    AppConfig changed = old;
    changed.Number = "new";
    const auto result = saveConfigFile(changed, file());
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("config.json.tmp"), std::string::npos);
    EXPECT_EQ(readBytes(file()), oldBytes);
}

// Infinity has no JSON form, so the encoder fails. No temporary file may exist afterwards, which
// holds as long as the encoding comes before the file is opened.
TEST_F(ConfigFile, AnEncodingFailureTouchesNoFile) {
    AppConfig old = normalized(AppConfig{});
    ASSERT_TRUE(saveConfigFile(old, file()).has_value());
    const std::string oldBytes = readBytes(file());
    AppConfig changed = old;
    changed.SilenceDB = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(saveConfigFile(changed, file()).has_value());
    EXPECT_EQ(readBytes(file()), oldBytes);
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

TEST_F(ConfigFile, KeepsABrokenFileBesideItselfUnderATimeStampedName) {
    writeBytes(file(), "{broken");
    const LocalDateTime at{2025, 1, 2, 3, 4, 5};
    // The result has two layers: the outer one carries an error, the inner one is empty when there
    // was no file to keep. Hence the two checks in that order and the double dereference.
    const auto first = keepBrokenConfig(file(), at);
    ASSERT_TRUE(first.has_value() && first->has_value());
    // Month, day and time are padded to two digits: 2025, 1, 2, 3, 4, 5 becomes 20250102-030405.
    EXPECT_EQ(**first, folder.path() / "config.json.broken-20250102-030405");
    EXPECT_EQ(readBytes(**first), "{broken");
    // Within the same second the name is taken: the next copy gets a number.
    const auto second = keepBrokenConfig(file(), at);
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_EQ(**second, folder.path() / "config.json.broken-20250102-030405-2");
    // The broken file is copied, not moved, so the original is still in place.
    EXPECT_EQ(readBytes(file()), "{broken");

    std::filesystem::remove(file());
    // With nothing to copy the call still succeeds, with an empty inner value.
    const auto none = keepBrokenConfig(file(), at);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// Stands in for the system's folders. `environment` knows the one name APPDATA; an empty string
// there means the variable is not set.
class FakePaths : public Paths {
  public:
    std::string appData;
    std::filesystem::path configDir;

    std::string environment(std::string_view name) const override {
        return name == "APPDATA" ? appData : std::string();
    }
    std::filesystem::path userConfigDir() const override { return configDir; }
};

TEST_F(ConfigFile, DataFolderIsInAppDataOrElseInTheUserConfigFolder) {
    FakePaths paths;
    // Neither folder exists yet, so `dataDir` has to make the whole chain, and the Japanese names
    // check the way from UTF-8 text to a path.
    paths.appData = pathToUtf8(folder.path() / "ローミング" / "深い");
    paths.configDir = folder.path() / "config";
    const std::filesystem::path expected = folder.path() / "ローミング" / "深い" / "Quorvane";
    EXPECT_EQ(dataDir(paths), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(configPath(paths), expected / "config.json");

    paths.appData.clear();
    EXPECT_EQ(dataDir(paths), folder.path() / "config" / "Quorvane");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "config" / "Quorvane"));
}

TEST_F(ConfigFile, SaveAndLoadThroughThePathsPort) {
    FakePaths paths;
    paths.appData = pathToUtf8(folder.path());
    AppConfig config = normalized(goldenRecord());
    ASSERT_TRUE(saveConfig(config, paths).has_value());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Quorvane" / "config.json"));
    EXPECT_EQ(loadConfig(paths), config);
}

// The failure to make the folder must come out as an error of the save, where the caller can see
// it. Here a plain file sits at the path, and no folder can be made below it.
TEST_F(ConfigFile, AFolderThatCannotBeCreatedShowsAtTheSave) {
    writeBytes(folder.path() / "file", "x");
    FakePaths paths;
    paths.appData = pathToUtf8(folder.path() / "file");  // a file where a folder should be
    EXPECT_FALSE(saveConfig(normalized(AppConfig{}), paths).has_value());
}

}  // namespace
}  // namespace quorvane
