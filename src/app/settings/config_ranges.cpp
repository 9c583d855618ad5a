/*
 * Holds the table of allowed ranges and forces the settings into them, noting each change.
 * keepInRange passes each ranged field with its key and default to Repairs::apply, which looks up
 * the bounds by key, corrects the value in place and records the old and new values.
 * describeLoadRepair later turns such a record into a log line, taking the label from the same
 * table.
 */
#include "app/settings/config_ranges.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quorvane {
namespace {

// As an upper bound it makes the "above" test false for every finite value.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// Shortest form that reads as the user would type it: 0.5, -80, 3650.
std::string numberText(double value) {
    // Fifteen significant digits hide binary rounding: 0.1 prints as 0.1, where seventeen would
    // give 0.10000000000000001. Sign, point and exponent included, the text stays well within 32
    // characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

struct Repairs {
    std::vector<RangeRepair> done;

    // The key must have a row in settingRanges(), as the keys passed by keepInRange do.
    void apply(std::string_view key, double& value, double fallback) {
        const SettingRange* range = nullptr;
        for (const SettingRange& r : settingRanges()) {
            if (r.key == key) {
                range = &r;
            }
        }
        const double before = value;
        // Must come before the bounds: NaN compares false with both, and +infinity is not above an
        // infinite upper bound. For silenceDb, -100 becomes -80, 0 becomes -20 and NaN becomes the
        // default.
        if (!std::isfinite(value)) {
            value = fallback;
        } else if (value < range->low) {
            value = range->low;
        } else if (value > range->high) {
            value = range->high;
        }
        // NaN equals nothing, so a replaced NaN is also recorded.
        if (!(value == before)) {
            done.push_back(RangeRepair{key, before, value});
        }
    }

    // Goes through the double version so that both share the table and the record of changes: -5
    // for maxAttempts becomes 0 and is noted as -5 to 0.
    void apply(std::string_view key, std::int64_t& value, std::int64_t fallback) {
        const double before = static_cast<double>(value);
        double asDouble = before;
        apply(key, asDouble, static_cast<double>(fallback));
        // Only a repaired value is taken back: a bound or the default, which fits. The largest
        // integers round to 2^63 as a double, and that would not convert back.
        if (asDouble != before) {
            value = static_cast<std::int64_t>(asDouble);
        }
    }
};

}  // namespace

const std::vector<SettingRange>& settingRanges() {
    static const std::vector<SettingRange> ranges{
        {"intervalSec", "切断後の再発信までの間隔（秒）", kMinIntervalSec, kNoLimit},
        {"maxAttempts", "最大発信回数", 0, kNoLimit},
        {"noProgressTimeout", "無反応で切断（秒）", 0, kNoLimit},
        {"ringTimeoutSec", "呼出中のまま切断（秒）", 0, kNoLimit},
        {"silenceDb", "無音とみなす音量（dBFS）", -80, -20},
        {"tonalRatio", "トーン判定の集中度", 0.3, 0.95},
        {"voiceMinSec", "音声ありと判定する長さ（秒）", 0.4, 5},
        {"fpThreshold", "登録音声の一致しきい値", 0.5, 0.98},
    };
    return ranges;
}

// The fallbacks come from a default-constructed record and lie within their ranges, so a second
// call on the same record changes nothing and returns an empty list.
std::vector<RangeRepair> keepInRange(AppConfig& config) {
    const AppConfig defaults;
    Repairs r;
    r.apply("intervalSec", config.IntervalSec, defaults.IntervalSec);
    r.apply("maxAttempts", config.MaxAttempts, defaults.MaxAttempts);
    r.apply("noProgressTimeout", config.NoProgressTimeout, defaults.NoProgressTimeout);
    r.apply("ringTimeoutSec", config.RingTimeoutSec, defaults.RingTimeoutSec);
    r.apply("silenceDb", config.SilenceDB, defaults.SilenceDB);
    r.apply("tonalRatio", config.TonalRatio, defaults.TonalRatio);
    r.apply("voiceMinSec", config.VoiceMinSec, defaults.VoiceMinSec);
    r.apply("fpThreshold", config.FPThreshold, defaults.FPThreshold);
    // A member of a local is not moved on return by itself; without the move the list would be
    // copied.
    return std::move(r.done);
}

std::string describeLoadRepair(const RangeRepair& repair) {
    // The key stands in if the table has no label for it.
    std::string_view label = repair.key;
    for (const SettingRange& r : settingRanges()) {
        if (r.key == repair.key) {
            label = r.label;
        }
    }
    return "設定ファイルの「" + std::string(label) + "」(" + std::string(repair.key) + ") の値 " +
           numberText(repair.from) + " は使えないため " + numberText(repair.to) +
           " として読み込みました";
}

}  // namespace quorvane
