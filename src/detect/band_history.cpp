/*
 * A ring of frames stored in two equal halves, which push fills alike and the readers index from
 * first().
 */
#include "detect/band_history.hpp"

namespace quorvane::detect {

BandHistory::BandHistory() : bands_(2 * kHistoryFrames), voice_(2 * kHistoryFrames) {}

void BandHistory::push(const Bands& bands, bool voice) {
    bands_[next_] = bands;
    bands_[next_ + kHistoryFrames] = bands;
    voice_[next_] = voice;
    voice_[next_ + kHistoryFrames] = voice;
    // With a ring of 4, the fifth push lands in slots 0 and 4 and leaves next_ at 1; the span is
    // then slots 1 to 4, newest last.
    next_ = (next_ + 1) % kHistoryFrames;
    if (size_ < kHistoryFrames) {
        ++size_;
    }
}

void BandHistory::clear() {
    // Old entries stay in the buffers but are out of reach while size_ is 0.
    next_ = 0;
    size_ = 0;
}

std::span<const Bands> BandHistory::bands() const {
    return std::span<const Bands>(bands_).subspan(first(), size_);
}

bool BandHistory::voice(std::size_t i) const {
    return voice_[first() + i];
}

std::size_t BandHistory::voiceInNewest(std::size_t n) const {
    std::size_t count = 0;
    // Needs n ≤ size_, as the subtraction is unsigned and would wrap.
    for (std::size_t i = size_ - n; i < size_; ++i) {
        count += voice(i) ? 1 : 0;
    }
    return count;
}

std::vector<bool> BandHistory::voiceFlags() const {
    std::vector<bool> flags(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        flags[i] = voice(i);
    }
    return flags;
}

}  // namespace quorvane::detect
