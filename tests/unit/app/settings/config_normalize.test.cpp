/*
 * Checks how a settings record is migrated, repaired and turned into the detector's configuration,
 * comparing whole records rather than single fields. One parameterised test carries the
 * migrations: a case supplies one change that prepares a record and another that describes the
 * repaired result. The second is applied to a copy taken after the first, so a field that neither
 * mentions has to come through untouched. Plain tests then cover cutting a long preset list, the
 * element used to end a call, and the values handed to the detector.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings/config.hpp"
#include "detect/config.hpp"

namespace quorvane {
namespace {

// A point recorded by coordinates, with UseUIA left at its default. That is the kind a record on
// "auto" loses to the end-call element, while a record on "click" keeps it.
ScreenPoint coordinatePoint() {
    ScreenPoint point;
    point.Set = true;
    point.X = 40;
    point.Y = 60;
    point.AbsX = 1040;
    point.AbsY = 660;
    point.WinTitle = "通話";
    point.Process = "PhoneExperienceHost.exe";
    point.Color = 0x2020FF;
    return point;
}

struct NormalizeCase {
    std::string name;
    std::function<void(AppConfig&)> before;
    std::function<void(AppConfig&)> expectedChange;  // applied to `before`'s record
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it the std::function members would leave a failing case shown as raw bytes instead of its name.
void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.name;
}

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, MigratesAndRepairs) {
    const NormalizeCase& c = GetParam();
    AppConfig config;
    // A default record starts with an empty preset list. Filling it to full length here keeps the
    // padding step out of the cases that are about something else.
    config.Presets.resize(kPresetCount);
    c.before(config);
    AppConfig expected = config;
    // Set before the case's own change, so no case has to state the version. Even the record that
    // arrives as version 7 is expected to leave as 3.
    expected.ConfigVersion = 3;
    c.expectedChange(expected);

    config.normalize();
    EXPECT_EQ(config, expected);
}

// A record as an old version could leave it: click method, minimising and preparation off.
void oldStyle(AppConfig& c, std::int64_t version, ScreenPoint hangup) {
    c.ConfigVersion = version;
    c.DialMethod = "click";
    c.MinimizePhoneLink = false;
    c.MinimizeCallWin = false;
    c.AutoStartPL = false;
    c.HangupPos = std::move(hangup);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Normalize,
    ::testing::Values(
        NormalizeCase{"Version0TurnsEverythingOnAndGivesTheEndCallElement",
                      [](AppConfig& c) { oldStyle(c, 0, ScreenPoint{}); },
                      [](AppConfig& c) {
                          c.DialMethod = "auto";
                          c.MinimizePhoneLink = c.MinimizeCallWin = c.AutoStartPL = true;
                          c.HangupPos = endCallPoint();
                      }},
        // Step 2 keeps a recorded point, but the method is now "auto", so step 4 replaces it.
        NormalizeCase{"Version1RecordedHangupPointIsReplacedThroughTheAutoRule",
                      [](AppConfig& c) { oldStyle(c, 1, coordinatePoint()); },
                      [](AppConfig& c) {
                          // Two rules act in turn: the method goes from "click" to "auto", and
                          // only then does the coordinate point count as unusable. The same point
                          // under version 2 survives, because there the method stays "click".
                          c.DialMethod = "auto";
                          c.MinimizePhoneLink = c.MinimizeCallWin = c.AutoStartPL = true;
                          c.HangupPos = endCallPoint();
                      }},
        NormalizeCase{"Version1UiElementHangupPointIsKept",
                      [](AppConfig& c) {
                          // An element other than the end-call one, so keeping it can be told
                          // apart from replacing it with endCallPoint().
                          ScreenPoint element;
                          element.UseUIA = true;
                          element.UIAName = "切断";
                          oldStyle(c, 1, element);
                      },
                      [](AppConfig& c) {
                          c.DialMethod = "auto";
                          c.MinimizePhoneLink = c.MinimizeCallWin = c.AutoStartPL = true;
                      }},
        NormalizeCase{"Version2OnlyForcesThePreparation",
                      [](AppConfig& c) { oldStyle(c, 2, coordinatePoint()); },
                      [](AppConfig& c) { c.AutoStartPL = true; }},
        NormalizeCase{"Version3ClickWithRecordedPointIsUnchanged",
                      [](AppConfig& c) { oldStyle(c, 3, coordinatePoint()); }, [](AppConfig&) {}},
        NormalizeCase{"AutoWithRecordedPointGetsTheEndCallElement",
                      [](AppConfig& c) {
                          c.DialMethod = "auto";
                          c.HangupPos = coordinatePoint();
                      },
                      [](AppConfig& c) { c.HangupPos = endCallPoint(); }},
        NormalizeCase{"AutoWithEmptyPointGetsTheEndCallElement",
                      [](AppConfig& c) { c.HangupPos = ScreenPoint{}; },
                      [](AppConfig& c) { c.HangupPos = endCallPoint(); }},
        NormalizeCase{"AutoKeepsAnyUiElementPoint",
                      [](AppConfig& c) {
                          // The method is left at its default, which the case before shows to
                          // behave as "auto". The point has both coordinates and an element, and
                          // UseUIA alone decides that it stays; the id differs from the end-call
                          // button's so that a replacement would show.
                          c.HangupPos = coordinatePoint();
                          c.HangupPos.UseUIA = true;
                          c.HangupPos.UIAId = "Hangup";
                      },
                      [](AppConfig&) {}},
        NormalizeCase{"OnlyExactlyAutoCountsAsAuto",
                      [](AppConfig& c) {
                          // The comparison is case-sensitive, and the odd spelling is neither
                          // corrected nor treated as "auto". So the coordinate point stays too.
                          c.DialMethod = "Auto";
                          c.HangupPos = coordinatePoint();
                      },
                      [](AppConfig&) {}},
        NormalizeCase{"ThreePresetsArePaddedWithEmptyOnes",
                      [](AppConfig& c) {
                          // Shorter than the ten the test prepared, so normalize has to add seven
                          // default-constructed presets behind "c" and leave the first three in
                          // place.
                          c.Presets = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
                      },
                      [](AppConfig& c) { c.Presets.resize(10); }},
        NormalizeCase{"TwelvePresetsAreCutToTheFirstTen",
                      [](AppConfig& c) {
                          // The list already holds ten empty presets from the test body. Without
                          // the clear, the twelve would land behind them and the cut would keep
                          // ten empty ones instead of n0 to n9.
                          c.Presets.clear();
                          for (int i = 0; i < 12; ++i) {
                              c.Presets.push_back({"n" + std::to_string(i), std::to_string(i)});
                          }
                      },
                      [](AppConfig& c) { c.Presets.resize(10); }},
        NormalizeCase{"AFutureVersionIsSetBackToThree", [](AppConfig& c) { c.ConfigVersion = 7; },
                      [](AppConfig&) {}},
        NormalizeCase{"TheRulesOfVersion12AreKept",
                      [](AppConfig& c) { c.DetectRules = detect::RulesV12; }, [](AppConfig&) {}},
        NormalizeCase{"NoRuleSetGivesTheStandardRules", [](AppConfig& c) { c.DetectRules = 0; },
                      [](AppConfig& c) { c.DetectRules = detect::RulesStandard; }},
        NormalizeCase{"AnUnknownRuleSetGivesTheStandardRules",
                      [](AppConfig& c) { c.DetectRules = 3; },
                      [](AppConfig& c) { c.DetectRules = detect::RulesStandard; }},
        NormalizeCase{"ANegativeRuleSetGivesTheStandardRules",
                      [](AppConfig& c) { c.DetectRules = -1; },
                      [](AppConfig& c) { c.DetectRules = detect::RulesStandard; }},
        NormalizeCase{"NoHistoryDaysGiveTheDefault", [](AppConfig& c) { c.HistoryDays = 0; },
                      [](AppConfig& c) { c.HistoryDays = 90; }},
        NormalizeCase{"ASetNumberOfHistoryDaysIsKept", [](AppConfig& c) { c.HistoryDays = 7; },
                      [](AppConfig&) {}},
        NormalizeCase{"HistoryDaysStopAtTenYears", [](AppConfig& c) { c.HistoryDays = 100000; },
                      [](AppConfig& c) { c.HistoryDays = 3650; }}),
    [](const auto& info) { return info.param.name; });

TEST(Normalize, CutsPresetsWithoutChangingTheFirstTen) {
    AppConfig config;
    for (int i = 0; i < 12; ++i) {
        // Twelve entries go onto an empty list: 名前0 with "00" up to 名前11 with "011". The cut drops
        // the last two, so 名前9 with "09" ends up at the back.
        config.Presets.push_back({"名前" + std::to_string(i), "0" + std::to_string(i)});
    }
    config.normalize();
    ASSERT_EQ(config.Presets.size(), 10u);
    EXPECT_EQ(config.Presets.front(), (Preset{"名前0", "00"}));
    EXPECT_EQ(config.Presets.back(), (Preset{"名前9", "09"}));
}

TEST(EndCallPoint, IsTheEndCallButtonAsAnElement) {
    const ScreenPoint point = endCallPoint();
    // Set and the coordinates keep their defaults, so the element is found by its process, name,
    // id and type and not by a place on the screen.
    ScreenPoint expected;
    expected.Process = "PhoneExperienceHost.exe";
    expected.UseUIA = true;
    expected.UIAName = "通話終了";
    expected.UIAId = "EndCallButton";
    expected.UIAType = "Button";
    EXPECT_EQ(point, expected);
    // A new record already carries this element, so normalizing a default record has no hang-up
    // point to replace.
    EXPECT_EQ(AppConfig{}.HangupPos, expected);
}

TEST(DetectConfig, TakesFourThresholdsAndTheRulesAndKeepsTheRestAtTheDetectorDefaults) {
    AppConfig config;
    config.SilenceDB = -42.5;
    config.TonalRatio = 0.7;
    config.VoiceMinSec = 2.25;
    config.FPThreshold = 0.9;
    config.DetectRules = detect::RulesV12;
    config.IntervalSec = 9;  // not a detector setting

    // Starting from the detector's defaults means that a detector setting which the record does
    // not supply is compared as well, not just the five values assigned below.
    detect::Config expected = detect::DefaultConfig();
    expected.SilenceDB = -42.5;
    expected.TonalRatio = 0.7;
    expected.VoiceMinSec = 2.25;
    expected.FPThreshold = 0.9;
    expected.Rules = detect::RulesV12;
    EXPECT_EQ(config.detectConfig(), expected);
    EXPECT_TRUE(detect::usesV12Rules(config.detectConfig()));

    // The settings' own defaults agree with the detector's.
    EXPECT_EQ(AppConfig{}.detectConfig(), detect::DefaultConfig());
}

}  // namespace
}  // namespace quorvane
