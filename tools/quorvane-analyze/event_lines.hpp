#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "detect/detector.hpp"
#include "detect/status.hpp"

namespace quorvane::tools {

using Json = nlohmann::ordered_json;

// Rounds for display: times to the millisecond, levels to 0.01 dB, scores to 0.001.
[[nodiscard]] double roundTo(double value, int decimals);

[[nodiscard]] Json toneEvent(double t, const detect::ToneSeg& seg, double hz);
[[nodiscard]] Json busyEvent(double t);
[[nodiscard]] Json ringEvent(double t, std::int64_t count);
[[nodiscard]] Json longToneEvent(double t);
// A stretch of sound judged "効果音" (a chime) or "音楽" (music).
[[nodiscard]] Json soundEvent(double t, detect::SoundKind kind);
// Music before any ringing tone, taken for the ringing.
[[nodiscard]] Json musicRingingEvent(double t);
[[nodiscard]] Json voiceEvent(double t, bool beforeRing, double voiceSec);
[[nodiscard]] Json fingerprintEvent(double t, std::string_view name, double score);
[[nodiscard]] Json registeredEvent(std::string_view name, std::string_view file,
                                   std::size_t frames);
[[nodiscard]] Json frameEvent(double t, std::int64_t n, const detect::FrameInfo& frame,
                              double peakHz);
[[nodiscard]] Json verdictEvent(const detect::Verdict& verdict, double t,
                                const detect::Status& status);

// One JSON Lines line, newline included. Text that is not valid UTF-8 (a fingerprint name from
// the command line, say) is replaced rather than refused.
[[nodiscard]] std::string jsonLine(const Json& event);

}  // namespace quorvane::tools
