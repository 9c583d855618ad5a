#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvane::detect {

// What the detector currently hears, as published to the page and read by the call watch.
struct Status {
    double LevelDB = 0;
    double PeakHz = 0;
    std::string Kind;
    std::int64_t RingCount = 0;
    bool Busy = false;
    bool LongTone = false;
    double VoiceSec = 0;
    bool VoiceDetected = false;
    bool VoiceBeforeRng = false;
    double LastToneOn = 0;
    double LastToneOff = 0;
    std::string FPName;
    double FPScore = 0;
    double ElapsedSec = 0;
    double ActiveSec = 0;

    bool operator==(const Status&) const = default;
};

// All fifteen keys, always, in field order.
[[nodiscard]] nlohmann::ordered_json toJson(const Status& status);

inline constexpr int VerdictNone = 0;
inline constexpr int VerdictBusy = 1;
inline constexpr int VerdictAnnouncement = 2;
inline constexpr int VerdictLongTone = 3;
inline constexpr int VerdictAnswered = 4;

struct Verdict {
    int code = VerdictNone;
    std::string reason;

    bool operator==(const Verdict&) const = default;
};

}  // namespace quorvane::detect
