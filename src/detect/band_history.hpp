#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "detect/bands.hpp"

namespace quorvane::detect {

// The newest kHistoryFrames band vectors with their voice flags. Every entry is written twice,
// half a buffer apart, so that any run of the newest entries is one contiguous span: the
// fingerprint matcher reads its window without copying, and a frame costs no allocation.
class BandHistory {
  public:
    BandHistory();

    void push(const Bands& bands, bool voice);
    void clear();

    [[nodiscard]] std::size_t size() const { return size_; }
    // All entries, oldest first.
    [[nodiscard]] std::span<const Bands> bands() const;
    // Whether entry i (0 = oldest) was a voice frame.
    [[nodiscard]] bool voice(std::size_t i) const;
    // Number of voice frames among the newest n entries (n ≤ size()).
    [[nodiscard]] std::size_t voiceInNewest(std::size_t n) const;
    // A copy of all voice flags, oldest first.
    [[nodiscard]] std::vector<bool> voiceFlags() const;

  private:
    [[nodiscard]] std::size_t first() const { return next_ + kHistoryFrames - size_; }

    std::vector<Bands> bands_;  // 2 × kHistoryFrames, mirrored
    std::vector<bool> voice_;   // 2 × kHistoryFrames, mirrored
    std::size_t next_ = 0;      // slot in [0, kHistoryFrames) that the next entry goes to
    std::size_t size_ = 0;
};

}  // namespace quorvane::detect
