#pragma once

namespace quorvane::detect {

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

    bool operator==(const Config&) const = default;
};

// Thresholds tuned for Japanese network tones at the usual 48 kHz mix rate.
[[nodiscard]] Config DefaultConfig();

}  // namespace quorvane::detect
