#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace quorvane::detect {

// The quietest frame level of the last two seconds of the call's sound: the floor of the line.
// A line that hisses at −45 dBFS is above any fixed silence threshold one would choose, and
// stationary hiss in the gaps of the ringing tone must not add up to a voice; speech dips
// between syllables, while its voiced parts stand far above the floor.
class LevelFloor {
  public:
    static constexpr std::size_t kFrames = 100;  // 2 s: the ringing tone's gap
    static constexpr std::size_t kWarmUpFrames = 25;

    // A level that is not a number (bad samples) tells nothing about the line.
    void push(double levelDb) {
        if (std::isnan(levelDb)) {
            return;
        }
        levels_[next_] = levelDb;
        next_ = (next_ + 1) % kFrames;
        count_ = std::min(count_ + 1, kFrames);
    }
    // Unknown (−∞) for the first half second: a call whose audio opens with speech would
    // otherwise take its first syllable for the floor. By then speech has dipped between
    // syllables at least once.
    [[nodiscard]] double floor() const {
        if (count_ < kWarmUpFrames) {
            return -std::numeric_limits<double>::infinity();
        }
        return *std::min_element(levels_.begin(),
                                 levels_.begin() + static_cast<std::ptrdiff_t>(count_));
    }

  private:
    std::array<double, kFrames> levels_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

}  // namespace quorvane::detect
