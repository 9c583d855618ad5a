/*
 * Supplies the preset end-call target and passes the user's detection settings to the detector.
 */
#include "app/settings/config.hpp"

namespace quorvane {

ScreenPoint endCallPoint() {
    ScreenPoint point;
    point.Process = "PhoneExperienceHost.exe";
    point.UseUIA = true;
    point.UIAName = "通話終了";
    point.UIAId = "EndCallButton";
    point.UIAType = "Button";
    return point;
}

detect::Config AppConfig::detectConfig() const {
    // Fields not copied below keep the detector's defaults, so a new setting takes effect only
    // once it is copied here.
    detect::Config config = detect::DefaultConfig();
    config.SilenceDB = SilenceDB;
    config.TonalRatio = TonalRatio;
    config.VoiceMinSec = VoiceMinSec;
    config.FPThreshold = FPThreshold;
    config.Rules = DetectRules;
    return config;
}

}  // namespace quorvane
