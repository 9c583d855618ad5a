#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "detect/bands.hpp"

namespace quorvane::detect {

// The line's own noise, band by band: the average log energy of the frames that held neither
// tone nor voice. On a hissing line the quiet bands of speech drown in it, so a replay's
// spectral shape no longer looks like its clean registration; knowing the noise lets the matcher
// compare both as they would sound on this line.
class BandNoise {
  public:
    // Frames averaged before the estimate is trusted: 0.5 s of the ringing tone's gaps.
    static constexpr std::size_t kWarmUpFrames = 25;
    // After the warm-up each quiet frame moves the estimate by this share: about 1 s of memory.
    static constexpr float kShare = 1.0F / 50.0F;

    void push(const Bands& quietFrame) {
        ++count_;
        const float share = count_ <= kWarmUpFrames ? 1.0F / static_cast<float>(count_) : kShare;
        for (std::size_t j = 0; j < kBandCount; ++j) {
            mean_[j] += share * (quietFrame[j] - mean_[j]);
        }
    }
    [[nodiscard]] std::optional<Bands> estimate() const {
        if (count_ < kWarmUpFrames) {
            return std::nullopt;
        }
        return mean_;
    }

  private:
    Bands mean_{};
    std::size_t count_ = 0;
};

}  // namespace quorvane::detect
