#include "detect/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace quorvane::detect {
namespace {

// Visits the bit-reversal swaps (i, j), i < j, with a counter that is incremented from its top
// bit down.
template <typename Swap>
void bitReversal(std::size_t n, Swap swap) {
    std::size_t j = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t bit = n >> 1;
        while ((j & bit) != 0) {
            j &= ~bit;
            bit >>= 1;
        }
        j |= bit;
        if (i < j) {
            swap(i, j);
        }
    }
}

// The twiddle step of the stage whose butterflies span `len` values.
std::pair<double, double> stageStep(std::size_t len) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace

void fft(std::span<double> re, std::span<double> im) {
    const std::size_t n = re.size();
    if (n < 2 || im.size() != n) {
        return;
    }
    bitReversal(n, [&](std::size_t i, std::size_t j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    });

    // Butterflies. The twiddle is advanced by complex multiplication rather than looked up, so the
    // transform needs no table for any size.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto [wr, wi] = stageStep(len);
        const std::size_t half = len / 2;
        for (std::size_t s = 0; s < n; s += len) {
            double ur = 1.0;
            double ui = 0.0;
            for (std::size_t k = 0; k < half; ++k) {
                const std::size_t a = s + k;
                const std::size_t b = a + half;
                const double tr = ur * re[b] - ui * im[b];
                const double ti = ur * im[b] + ui * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
                const double next = ur * wr - ui * wi;
                ui = ur * wi + ui * wr;
                ur = next;
            }
        }
    }
}

FftPlan::FftPlan(std::size_t n) : n_(n) {
    if (n < 2) {
        return;
    }
    bitReversal(n, [&](std::size_t i, std::size_t j) {
        swaps_.push_back(i);
        swaps_.push_back(j);
    });
    twRe_.reserve(n);
    twIm_.reserve(n);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto [wr, wi] = stageStep(len);
        double ur = 1.0;
        double ui = 0.0;
        for (std::size_t k = 0; k < len / 2; ++k) {
            twRe_.push_back(ur);
            twIm_.push_back(ui);
            const double next = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = next;
        }
    }
}

void FftPlan::forward(std::span<double> re, std::span<double> im) const {
    if (n_ < 2) {
        return;
    }
    for (std::size_t p = 0; p < swaps_.size(); p += 2) {
        std::swap(re[swaps_[p]], re[swaps_[p + 1]]);
        std::swap(im[swaps_[p]], im[swaps_[p + 1]]);
    }
    std::size_t first = 0;  // where the stage's twiddles start
    for (std::size_t len = 2; len <= n_; len <<= 1) {
        stage(re.data(), im.data(), twRe_.data() + first, twIm_.data() + first, len);
        first += len / 2;
    }
}

void FftPlan::stage(double* __restrict re, double* __restrict im, const double* __restrict wr,
                    const double* __restrict wi, std::size_t len) const {
    const std::size_t half = len / 2;
    const auto butterfly = [&](std::size_t a, std::size_t k) {
        const std::size_t b = a + half;
        const double tr = wr[k] * re[b] - wi[k] * im[b];
        const double ti = wr[k] * im[b] + wi[k] * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
    };
    // Butterflies within a stage are independent; the short early stages run twiddle by twiddle
    // so that the inner loop stays long.
    if (half < 8) {
        for (std::size_t k = 0; k < half; ++k) {
            for (std::size_t s = 0; s < n_; s += len) {
                butterfly(s + k, k);
            }
        }
        return;
    }
    for (std::size_t s = 0; s < n_; s += len) {
        for (std::size_t k = 0; k < half; ++k) {
            butterfly(s + k, k);
        }
    }
}

RealFftPlan::RealFftPlan(std::size_t n)
    : n_(n), half_(n / 2), zr_(n / 2), zi_(n / 2), wr_(n / 2 + 1), wi_(n / 2 + 1) {
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double angle =
            -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        wr_[k] = std::cos(angle);
        wi_[k] = std::sin(angle);
    }
}

void RealFftPlan::forward(std::span<const double> samples, std::span<double> re,
                          std::span<double> im) {
    const std::size_t half = n_ / 2;
    if (half == 0) {
        return;
    }
    for (std::size_t m = 0; m < half; ++m) {
        zr_[m] = samples[2 * m];
        zi_[m] = samples[2 * m + 1];
    }
    half_.forward(zr_, zi_);
    // Z[k] = E[k] + i·O[k] with E, O the transforms of the even and odd samples; the conjugate
    // symmetry of real input separates them: E[k] = (Z[k] + Z*[N−k]) / 2,
    // O[k] = (Z[k] − Z*[N−k]) / 2i. Then X[k] = E[k] + e^(−2πi·k/n)·O[k].
    for (std::size_t k = 0; k <= half; ++k) {
        const std::size_t a = k < half ? k : 0;
        const std::size_t b = k > 0 ? half - k : 0;
        const double evenRe = 0.5 * (zr_[a] + zr_[b]);
        const double evenIm = 0.5 * (zi_[a] - zi_[b]);
        const double oddRe = 0.5 * (zi_[a] + zi_[b]);
        const double oddIm = -0.5 * (zr_[a] - zr_[b]);
        re[k] = evenRe + wr_[k] * oddRe - wi_[k] * oddIm;
        im[k] = evenIm + wr_[k] * oddIm + wi_[k] * oddRe;
    }
}

}  // namespace quorvane::detect
