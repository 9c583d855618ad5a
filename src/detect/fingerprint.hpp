#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detect/bands.hpp"

namespace quorvane::detect {

// A registered announcement: 20 ms frames of band energies. Frames read from the settings file
// may hold any number of values; matching uses the first 16 of each.
struct Fingerprint {
    std::string Name;
    std::vector<std::vector<float>> Frames;

    bool operator==(const Fingerprint&) const = default;
};

// The band history of one finished call attempt, kept so that its announcement can be registered
// afterwards. Read-only once made.
class Snapshot {
  public:
    // An empty snapshot: every cut from it fails.
    Snapshot() = default;
    Snapshot(std::vector<Bands> hist, std::vector<bool> active, int minW);

    // Cuts the voice span of the snapshot; nullopt when it holds too little voice.
    [[nodiscard]] std::optional<Fingerprint> Capture(std::string name, double maxSec) const;

    [[nodiscard]] const std::vector<Bands>& hist() const { return hist_; }
    [[nodiscard]] const std::vector<bool>& active() const { return active_; }
    [[nodiscard]] int minW() const { return minW_; }

  private:
    std::vector<Bands> hist_;
    std::vector<bool> active_;  // parallel to hist_: that frame was voice
    int minW_ = 0;
};

// Cuts from the first to the last voice frame of `hist` (flags in `active`), keeping only the
// newest maxSec × 50 frames of that span. Fails when no frame is voice or the span is shorter
// than minW frames.
[[nodiscard]] std::optional<Fingerprint> captureFrom(std::span<const Bands> hist,
                                                     const std::vector<bool>& active,
                                                     std::string name, int minW, double maxSec);

// Pearson correlation of all values of `a` against the values at the same places in `b`, taken
// as one flat sample; two passes in double precision. Returns 0 when either side has no variance
// or when `b` has fewer frames than `a` or a frame with fewer than 16 values.
[[nodiscard]] double pearson(std::span<const Bands> a, std::span<const std::vector<float>> b);

}  // namespace quorvane::detect
