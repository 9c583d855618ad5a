#pragma once

#include <array>
#include <cstddef>

namespace quorvane::detect {

inline constexpr std::size_t kBandCount = 16;

// Log10 energies of one frame in 16 logarithmically spaced bands from 200 Hz to 4 kHz.
using Bands = std::array<float, kBandCount>;

// 15 s of frames: the longest stretch a fingerprint may be cut from.
inline constexpr std::size_t kHistoryFrames = 750;

}  // namespace quorvane::detect
