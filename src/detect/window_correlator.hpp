#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/bands.hpp"

namespace quorvane::detect {

// A quickly computed correlation and how far it may lie from the two-pass `pearson` of the same
// stretch: |score − pearson| ≤ bound. The bound is +∞ where the quick figure cannot be vouched
// for (nearly constant stretches, values near the ends of the float range, non-finite values).
struct BoundedScore {
    double score = 0;
    double bound = 0;
};

// The live window made ready once for sliding over many fingerprints.
//
// Per offset, the cross term is one float dot product of the centred window with the raw
// fingerprint values (the fingerprint's own mean cancels out because the window is centred),
// and the fingerprint side's sum and sum of squares come from running sums over frames, so an
// offset costs a dot product and a few operations. Float keeps the dot product fast; the bound,
// derived from rounding-error analysis of both this method and the two-pass one, says how much
// that and the running sums can cost in accuracy, offset by offset.
class WindowCorrelator {
  public:
    explicit WindowCorrelator(std::span<const Bands> window);
    // It points into its own buffers.
    WindowCorrelator(const WindowCorrelator&) = delete;
    WindowCorrelator& operator=(const WindowCorrelator&) = delete;

    // True when the window is empty, holds a non-finite value, or all its values are equal:
    // then `pearson` of it is 0 or NaN against anything, and no stretch can match.
    [[nodiscard]] bool degenerate() const { return degenerate_; }
    // False when the bounds cannot be established for this window (degenerate, or so nearly
    // constant that its own sum of squares is uncertain); scoreAll then gives nothing.
    [[nodiscard]] bool usable() const { return usable_; }
    [[nodiscard]] std::size_t width() const { return width_; }

    // One score per offset h = 0 … frames.size() − width() of `frames`, into `out`. Every frame
    // must hold at least 16 values (the first 16 count) and there must be at least width()
    // frames. Only for a usable window.
    void scoreAll(std::span<const std::vector<float>> frames, std::vector<BoundedScore>& out);

  private:
    void loadFingerprint(std::span<const std::vector<float>> frames);

    std::size_t width_ = 0;  // frames in the window
    std::size_t n_ = 0;      // values in the window
    bool degenerate_ = true;
    bool usable_ = false;
    std::vector<float> xStorage_;
    std::span<float> x_;  // window values minus their mean, frame after frame
    // Facts about the window that the scores and their bounds use (see the .cpp file).
    double sxx_ = 0;            // Σx² of the centred values x
    double devSum_ = 0;         // Σx: not quite 0 after rounding
    double devSumError_ = 0;    // how far devSum_ may be from the exact Σ(a − mean)
    double xNorm_ = 0;          // √Σ(a − mean)², from above
    double sxxRel_ = 0;         // relative error of sxx_
    double invN_ = 0;           // 1 / n
    double invRootSxx_ = 0;     // 1 / √sxx_
    double invRootSxxLow_ = 0;  // 1 / √(lower bound of the exact sxx)
    double refG_ = 0;           // γ(n + 3)
    double refCondA_ = 0;       // Σa² / sxx, from above
    double refRelA_ = 0;        // relative error of the two-pass method's sxx
    double dotRel_ = 0;         // relative error of the float dot product

    // The fingerprint being scored, reused from one to the next.
    std::vector<float> bStorage_;
    std::span<float> b_;         // its first 16 values per frame, frame after frame
    std::vector<double> sum_;    // sum_[g]: Σ of the values of frames 0 … g − 1
    std::vector<double> sumSq_;  // the same for the squares
    // Per frame: how many frames in a row up to it hold one and the same value throughout.
    std::vector<std::uint32_t> flatRun_;
    std::vector<float> dots_;
};

}  // namespace quorvane::detect
