#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quorvane::tools {

// Reads a sound file of any rate and channel count libsndfile knows (a recorded voice prompt,
// say) as one mono clip at `rate`: channels averaged, then resampled.
[[nodiscard]] std::expected<std::vector<float>, std::string> readClip(const std::string& path,
                                                                      int rate);

// `seconds` of a music file from `offset` seconds in, as one mono clip at `rate` of exactly
// round(seconds × rate) samples; past the file's end it starts over from its beginning, as
// music on a line repeats. It is played at the gain that gives the whole recording an RMS of
// `levelDb` dBFS, so that excerpts keep their loud and quiet passages and one excerpt goes on
// from another without a jump. Fails when the offset lies beyond the end or the file is silent.
[[nodiscard]] std::expected<std::vector<float>, std::string> readMusic(const std::string& path,
                                                                       int rate, double offset,
                                                                       double seconds,
                                                                       double levelDb);

}  // namespace quorvane::tools
