#include "app/settings/config.hpp"
#include "app/settings/config_ranges.hpp"

#include <algorithm>

namespace quorvane {

void AppConfig::normalize() {
    // Version 3 added the start-up preparation of Phone Link, on for everyone.
    if (ConfigVersion < 3) {
        AutoStartPL = true;
    }
    // Version 2 made the automatic method the default and the end-call element the hang-up
    // target of records that had none.
    if (ConfigVersion < 2) {
        DialMethod = "auto";
        MinimizePhoneLink = true;
        MinimizeCallWin = true;
        if (!HangupPos.Set && !HangupPos.UseUIA) {
            HangupPos = endCallPoint();
        }
    }
    ConfigVersion = kCurrentConfigVersion;
    // The automatic method hangs up through the helper, which needs the element.
    if (DialMethod == "auto" && !HangupPos.UseUIA) {
        HangupPos = endCallPoint();
    }
    Presets.resize(kPresetCount);
    (void)keepInRange(*this);
    // Files from before the setting, and the page's record without it, hold no days at all.
    if (HistoryDays < 1) {
        HistoryDays = kDefaultHistoryDays;
    }
    HistoryDays = std::min(HistoryDays, kMaxHistoryDays);
    // No version writes another value (the page's record without the member decodes as 0); the
    // standard rules, not a detector judging by rules nobody picked.
    if (DetectRules != detect::RulesV12 && DetectRules != detect::RulesStandard) {
        DetectRules = detect::RulesStandard;
    }
}

}  // namespace quorvane
