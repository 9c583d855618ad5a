#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings/config.hpp"

namespace quorvane {

// The range a numeric setting must lie in for the program to work as the user means: a detector
// threshold of 0 or an interval of 0 s is never what anyone wants. The page shows the same bounds.
struct SettingRange {
    std::string_view key;    // the JSON key
    std::string_view label;  // the page's label, for the log
    double low;
    double high;  // +infinity when there is no upper bound
};

[[nodiscard]] const std::vector<SettingRange>& settingRanges();

// One value that keepInRange changed.
struct RangeRepair {
    std::string_view key;
    double from;
    double to;
};

// Brings every numeric setting into its range: below the range to its lower bound, above to its
// upper one, a value that is not a finite number (NaN, infinity) to its default. Returns what it
// changed.
std::vector<RangeRepair> keepInRange(AppConfig& config);

// A log line for a value read from the settings file that had to be changed.
[[nodiscard]] std::string describeLoadRepair(const RangeRepair& repair);

}  // namespace quorvane
