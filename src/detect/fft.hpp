#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quorvane::detect {

// In-place forward complex FFT, unscaled: X[k] = Σ x[m]·e^(−2πi·k·m/n). Both arrays must have
// the same power-of-two length. Each call derives its twiddle factors afresh.
void fft(std::span<double> re, std::span<double> im);

// The same transform for one fixed size, with the bit-reversal swaps and every stage's twiddle
// factors worked out once. The twiddles come from the same recurrence as in `fft`, so the
// results are bit for bit those of `fft`.
class FftPlan {
  public:
    explicit FftPlan(std::size_t n);

    [[nodiscard]] std::size_t size() const { return n_; }
    // Both spans must hold size() values.
    void forward(std::span<double> re, std::span<double> im) const;

  private:
    // One stage of butterflies spanning `len` values, with that stage's twiddles.
    void stage(double* __restrict re, double* __restrict im, const double* __restrict wr,
               const double* __restrict wi, std::size_t len) const;

    std::size_t n_ = 0;
    std::vector<std::size_t> swaps_;  // pairs (i, j), i < j
    // Stage by stage (len = 2, 4, …, n): the len/2 twiddles of that stage, real and imaginary.
    std::vector<double> twRe_;
    std::vector<double> twIm_;
};

// The forward transform of n real values (n a power of two, at least 2) through one complex
// transform of n/2: even samples as real parts, odd ones as imaginary parts, told apart after.
// Half the work of a complex transform of the same length, for the bins 0 … n/2 that real input
// has of its own.
class RealFftPlan {
  public:
    explicit RealFftPlan(std::size_t n);

    [[nodiscard]] std::size_t size() const { return n_; }
    [[nodiscard]] std::size_t bins() const { return n_ / 2 + 1; }
    // `samples` holds size() values, `re` and `im` bins() values each.
    void forward(std::span<const double> samples, std::span<double> re, std::span<double> im);

  private:
    std::size_t n_ = 0;
    FftPlan half_;
    std::vector<double> zr_;  // the packed samples, transformed in place
    std::vector<double> zi_;
    std::vector<double> wr_;  // e^(−2πi·k/n), k = 0 … n/2
    std::vector<double> wi_;
};

}  // namespace quorvane::detect
