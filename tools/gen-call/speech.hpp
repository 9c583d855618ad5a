#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quorvane::tools {

// Speaks `text` with espeak-ng (voice `voice`, e.g. "ja") and returns the mono clip resampled
// to `rate`. espeak-ng runs as a child process with a fixed argument list (no shell); the text
// reaches it through a temporary file.
[[nodiscard]] std::expected<std::vector<float>, std::string> speak(const std::string& text,
                                                                   const std::string& voice,
                                                                   int rate);

}  // namespace quorvane::tools
