#pragma once

namespace quorvane::detect {

// The rule sets the detector can judge by. Version 1.2.0 took every frame whose energy sat
// around one peak for a tone, so voiced speech often passed for one; the standard rules also ask
// a tone to be a single clean peak and an announcement to stay aligned with its recording. The
// old rules stay selectable for a line they happened to suit.
inline constexpr int RulesV12 = 1;
inline constexpr int RulesStandard = 2;

// The detector's thresholds. Durations are in seconds, levels in dBFS, frequencies in Hz.
struct Config {
    int SampleRate = 0;
    double SilenceDB = 0;
    double TonalRatio = 0;
    double ToneMinHz = 0;
    double ToneMaxHz = 0;
    double BusyOnMin = 0;
    double BusyOnMax = 0;
    double BusyOffMin = 0;
    double BusyOffMax = 0;
    double RingOnMin = 0;
    double RingOnMax = 0;
    double LongToneSec = 0;
    double VoiceMinSec = 0;
    double VoiceGapSec = 0;
    double FPThreshold = 0;
    double FPWindowSec = 0;
    // RulesV12 judges as version 1.2.0 did; any other value by the standard rules.
    int Rules = 0;

    bool operator==(const Config&) const = default;
};

// Thresholds tuned for Japanese network tones at the usual 48 kHz mix rate, standard rules.
[[nodiscard]] Config DefaultConfig();

// Whether a Config judges by the rules of version 1.2.0.
[[nodiscard]] constexpr bool usesV12Rules(const Config& cfg) {
    return cfg.Rules == RulesV12;
}

}  // namespace quorvane::detect
