/*
 * Supplies the stock thresholds as one aggregate; the designated initialisers must keep the order
 * in which Config declares its fields, and a field left out would silently become zero.
 */
#include "detect/config.hpp"

namespace quorvane::detect {

Config DefaultConfig() {
    return Config{
        .SampleRate = 48000,
        .SilenceDB = -50.0,
        .TonalRatio = 0.55,
        .ToneMinHz = 250.0,
        .ToneMaxHz = 2000.0,
        .BusyOnMin = 0.25,
        .BusyOnMax = 0.75,
        .BusyOffMin = 0.25,
        .BusyOffMax = 0.8,
        .RingOnMin = 0.8,
        .RingOnMax = 2.2,
        .LongToneSec = 4.0,
        .VoiceMinSec = 1.0,
        .VoiceGapSec = 0.45,
        .FPThreshold = 0.8,
        .FPWindowSec = 1.5,
        .Rules = RulesStandard,
    };
}

}  // namespace quorvane::detect
