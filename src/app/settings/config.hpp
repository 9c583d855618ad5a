#pragma once

// The settings room: the settings record (here), its repair on load (config_normalize.cpp), its
// JSON text (config_codec, with the JSON writer in json_text that the page's script arguments
// use too) and its file (config_file). Of src/app it may use only util.

#include <cstdint>
#include <string>
#include <vector>

#include "detect/config.hpp"
#include "detect/fingerprint.hpp"

namespace quorvane {

// One saved destination. An empty number marks an empty slot.
struct Preset {
    std::string Name;
    std::string Number;

    friend bool operator==(const Preset&, const Preset&) = default;
};

// A target in Phone Link: recorded coordinates (valid when Set) and/or a UI element (used when
// UseUIA). The all-zero point is "not recorded".
struct ScreenPoint {
    bool Set = false;
    std::int32_t X = 0;  // relative to the client area of the window it was recorded in
    std::int32_t Y = 0;
    std::int32_t AbsX = 0;  // screen position at recording time
    std::int32_t AbsY = 0;
    std::string WinTitle;
    std::string Process;
    std::uint32_t Color = 0;  // Windows colour value, red in the lowest byte
    bool UseUIA = false;
    std::string UIAName;
    std::string UIAId;
    std::string UIAType;

    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The default hang-up target: Phone Link's end-call button as a UI element.
[[nodiscard]] ScreenPoint endCallPoint();

inline constexpr std::int64_t kCurrentConfigVersion = 3;
inline constexpr std::size_t kPresetCount = 10;
inline constexpr double kMinIntervalSec = 0.3;
// How many days of attempt history are kept unless the user says otherwise, and at most.
inline constexpr std::int64_t kDefaultHistoryDays = 90;
inline constexpr std::int64_t kMaxHistoryDays = 3650;

// The persisted settings. A default-constructed record holds the defaults, with no presets.
struct AppConfig {
    std::int64_t ConfigVersion = kCurrentConfigVersion;
    std::string Number;
    std::vector<Preset> Presets;
    bool MinimizePhoneLink = true;
    bool MinimizeCallWin = true;
    bool AutoStartPL = true;
    std::string DialMethod = "auto";
    std::string URITemplate = "tel:{number}";
    bool URIConfirmClick = true;
    std::string ProcessName = "PhoneExperienceHost.exe";
    std::string WindowTitle = "スマートフォン連携";
    ScreenPoint NumberPos;
    ScreenPoint CallBtnPos;
    bool ClearBefore = true;
    bool TypeNumber = false;
    std::string HangupMethod = "click";
    ScreenPoint HangupPos = endCallPoint();
    std::string HangupKey;
    bool RestoreCursor = true;
    double IntervalSec = 1.0;
    double NoProgressTimeout = 15.0;
    double RingTimeoutSec = 0;
    std::int64_t MaxAttempts = 0;
    bool CallEndPixelCheck = true;
    bool AlertSound = true;
    // After an answer the alert comes again every few seconds until the user closes the banner.
    bool RepeatAlert = false;
    // Days of attempt history kept; older days are removed at start.
    std::int64_t HistoryDays = kDefaultHistoryDays;
    std::string AudioDeviceID;
    double SilenceDB = -50.0;
    double TonalRatio = 0.55;
    double VoiceMinSec = 1.0;
    double FPThreshold = 0.8;
    bool VoiceBeforeRing = true;
    bool LongToneRedial = true;
    // The detector's rule set: detect::RulesStandard, or detect::RulesV12 for a line that the
    // rules of version 1.2.0 happened to suit. Any other value is repaired to the standard.
    int DetectRules = detect::RulesStandard;
    std::vector<detect::Fingerprint> Fingerprints;

    // Brings a record read from any older version up to date and repairs what the program relies
    // on: version 3, exactly 10 presets, the end-call element as hang-up point with "auto", every
    // number within its range (config_ranges.hpp), a known rule set.
    void normalize();

    // The detector's defaults with the four thresholds and the rule set this record overrides.
    [[nodiscard]] detect::Config detectConfig() const;

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

[[nodiscard]] inline AppConfig defaultConfig() {
    return AppConfig{};
}

}  // namespace quorvane
