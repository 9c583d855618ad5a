#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::tools {

// How espeak-ng speaks: its voice (e.g. "ja", "ja+f3"), and its pitch (-p, 0–99) and speed
// (-s, words per minute) when set; unset leaves espeak-ng's own defaults.
struct SpeechStyle {
    std::string voice = "ja";
    std::optional<int> pitch;
    std::optional<int> speed;
};

// Speaks `text` with espeak-ng in `style` and returns the mono clip resampled to `rate`.
// espeak-ng runs as a child process with a fixed argument list (no shell); the text reaches it
// through a temporary file.
[[nodiscard]] std::expected<std::vector<float>, std::string> speak(const std::string& text,
                                                                   const SpeechStyle& style,
                                                                   int rate);

}  // namespace quorvane::tools
