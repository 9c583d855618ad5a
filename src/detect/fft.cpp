#include "detect/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace quorvane::detect {

void fft(std::span<double> re, std::span<double> im) {
    const std::size_t n = re.size();
    if (n < 2 || im.size() != n) {
        return;
    }

    // Bit-reversal permutation with a counter that is incremented from its top bit down.
    std::size_t j = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t bit = n >> 1;
        while ((j & bit) != 0) {
            j &= ~bit;
            bit >>= 1;
        }
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    // Butterflies. The twiddle is advanced by complex multiplication rather than looked up, so the
    // transform needs no table for any size.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const double wr = std::cos(angle);
        const double wi = std::sin(angle);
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

}  // namespace quorvane::detect
