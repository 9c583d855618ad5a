/*
 * Turns a Status into a JSON object; ordered_json keeps insertion order, so the order of the
 * assignments is the order of the keys, and moving a line changes the output.
 */
#include "detect/status.hpp"

namespace quorvane::detect {

nlohmann::ordered_json toJson(const Status& s) {
    nlohmann::ordered_json j;
    j["levelDb"] = s.LevelDB;
    j["peakHz"] = s.PeakHz;
    j["kind"] = s.Kind;
    j["ringCount"] = s.RingCount;
    j["busy"] = s.Busy;
    j["longTone"] = s.LongTone;
    j["voiceSec"] = s.VoiceSec;
    j["voiceDetected"] = s.VoiceDetected;
    j["voiceBeforeRing"] = s.VoiceBeforeRng;
    j["lastToneOn"] = s.LastToneOn;
    j["lastToneOff"] = s.LastToneOff;
    j["fpName"] = s.FPName;
    j["fpScore"] = s.FPScore;
    j["elapsedSec"] = s.ElapsedSec;
    j["activeSec"] = s.ActiveSec;
    return j;
}

}  // namespace quorvane::detect
