/*
 * Builds the JSON object for each kind of event and turns an object into an output line. Most
 * builders start from event(), which puts the name and time first; the registered event has no
 * time, and the verdict puts its time after code and reason. Json keeps insertion order, so the
 * order of the assignments is the order of the keys in the output. Nothing is kept between calls.
 */
#include "quorvane-analyze/event_lines.hpp"

#include <cmath>

#include "detect/frame_time.hpp"

namespace quorvane::tools {

namespace {

constexpr int kTimeDecimals = 3;
constexpr int kLevelDecimals = 2;
constexpr int kScoreDecimals = 3;

Json event(std::string_view name, double t) {
    Json j;
    j["event"] = name;
    j["t"] = roundTo(t, kTimeDecimals);
    return j;
}

}  // namespace

double roundTo(double value, int decimals) {
    // NaN and infinities pass through unchanged; the JSON library writes them as null.
    if (!std::isfinite(value)) {
        return value;
    }
    // With 3 decimals 1.23456 becomes 1234.56, then 1235, then 1.235. Halves round away from zero.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

Json toneEvent(double t, const detect::ToneSeg& seg, double hz) {
    Json j = event("tone", t);
    j["on"] = roundTo(detect::secs(seg.startFrame), kTimeDecimals);
    j["off"] = roundTo(detect::secs(seg.endFrame), kTimeDecimals);
    // Taken from the frame difference, not from the rounded on and off, so their rounding does not
    // add up in it.
    j["sec"] = roundTo(detect::secs(seg.endFrame - seg.startFrame), kTimeDecimals);
    j["hz"] = roundTo(hz, kTimeDecimals);
    return j;
}

Json busyEvent(double t) {
    return event("busy", t);
}

Json ringEvent(double t, std::int64_t count) {
    Json j = event("ring", t);
    j["count"] = count;
    return j;
}

Json longToneEvent(double t) {
    return event("longTone", t);
}

Json soundEvent(double t, detect::SoundKind kind) {
    Json j = event("sound", t);
    // Whatever is not Music gets the chime label; EventTracker keeps Speech from coming here.
    j["kind"] = kind == detect::SoundKind::Music ? detect::kMusicLabel : detect::kChimeLabel;
    return j;
}

Json musicRingingEvent(double t) {
    return event("musicRinging", t);
}

Json voiceEvent(double t, bool beforeRing, double voiceSec) {
    Json j = event("voice", t);
    j["beforeRing"] = beforeRing;
    j["voiceSec"] = roundTo(voiceSec, kTimeDecimals);
    return j;
}

Json fingerprintEvent(double t, std::string_view name, double score) {
    Json j = event("fingerprint", t);
    j["name"] = name;
    j["score"] = roundTo(score, kScoreDecimals);
    return j;
}

Json registeredEvent(std::string_view name, std::string_view file, std::size_t frames) {
    Json j;
    j["event"] = "registered";
    j["name"] = name;
    j["file"] = file;
    j["frames"] = frames;
    j["sec"] = roundTo(detect::secs(static_cast<std::int64_t>(frames)), kTimeDecimals);
    return j;
}

Json frameEvent(double t, std::int64_t n, const detect::FrameInfo& frame, double peakHz) {
    Json j = event("frame", t);
    j["n"] = n;
    j["levelDb"] = roundTo(frame.levelDB, kLevelDecimals);
    j["peakHz"] = roundTo(peakHz, kTimeDecimals);
    j["ratio"] = roundTo(frame.tonalRatio, kScoreDecimals);
    j["envelope"] = roundTo(frame.steadiness.envelope, kScoreDecimals);
    j["partials"] = roundTo(frame.steadiness.partials, kScoreDecimals);
    j["harmonics"] = roundTo(frame.harmonics, kScoreDecimals);
    j["periodicity"] = roundTo(frame.periodicity, kScoreDecimals);
    j["kind"] = frame.label;
    return j;
}

Json verdictEvent(const detect::Verdict& verdict, double t, const detect::Status& status) {
    Json j;
    j["event"] = "verdict";
    j["code"] = verdict.code;
    j["reason"] = verdict.reason;
    j["t"] = roundTo(t, kTimeDecimals);
    // The status is turned into JSON now, so what the detector does later cannot change a verdict
    // line that is held back.
    j["status"] = detect::toJson(status);
    return j;
}

std::string jsonLine(const Json& event) {
    // An indent of -1 puts the object on one line, and line breaks inside strings are escaped, so
    // an event never spans two lines. The false leaves non-ASCII text such as the kind labels as
    // UTF-8.
    return event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace quorvane::tools
