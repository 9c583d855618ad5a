#pragma once

#include <cstdint>

namespace quorvane::detect {

// Every duration the detector reports is counted in 20 ms frames, whatever the sample rate
// rounds the frame length to.
inline constexpr int kFrameMs = 20;

// Frames to seconds. Computed as n × 20 / 1000 so that whole-frame lengths compare exactly
// against thresholds written as decimal seconds (40 frames is the same double as 0.8).
[[nodiscard]] constexpr double secs(std::int64_t frames) {
    return static_cast<double>(frames) * kFrameMs / 1000.0;
}

}  // namespace quorvane::detect
