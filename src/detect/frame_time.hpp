#pragma once

#include <cmath>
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

// Integer part of seconds × 50: a duration setting as a whole number of frames. Kept within
// ±1e9 frames (and 0 for NaN) so that odd settings cannot overflow the frame arithmetic.
[[nodiscard]] inline std::int64_t wholeFrames(double sec) {
    constexpr double kLimit = 1e9;
    const double frames = sec * (1000.0 / kFrameMs);
    if (!(frames > -kLimit)) {
        return std::isnan(frames) ? 0 : static_cast<std::int64_t>(-kLimit);
    }
    if (frames > kLimit) {
        return static_cast<std::int64_t>(kLimit);
    }
    return static_cast<std::int64_t>(frames);  // truncates toward zero
}

}  // namespace quorvane::detect
