#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quorvane::tools {

// Reads a sound file of any rate and channel count libsndfile knows (a recorded voice prompt,
// say) as one mono clip at `rate`: channels averaged, then resampled.
[[nodiscard]] std::expected<std::vector<float>, std::string> readClip(const std::string& path,
                                                                      int rate);

}  // namespace quorvane::tools
