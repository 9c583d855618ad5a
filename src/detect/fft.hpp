#pragma once

#include <span>

namespace quorvane::detect {

// In-place forward complex FFT, unscaled: X[k] = Σ x[m]·e^(−2πi·k·m/n). Both arrays must have
// the same power-of-two length.
void fft(std::span<double> re, std::span<double> im);

}  // namespace quorvane::detect
