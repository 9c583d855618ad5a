/*
 * Computes the dot product of one block of band values with a longer one at successive whole-frame
 * offsets, picking the build the processor can run. slidingDots tries the AVX2 build first and
 * falls back to the portable one when that returns false. Both run the same template, so each
 * offset's sum is added up in the same order and the builds differ only in group size and
 * rounding.
 */
#include "detect/sliding_dots.hpp"

#include <cstddef>

#include "detect/bands.hpp"

namespace quorvane::detect {
namespace {

// One offset per call of the inner loop would leave the processor waiting on each partial sum;
// `Group` offsets share every load of x and keep that many more additions in flight.
template <std::size_t Group>
[[gnu::always_inline]] inline void dotsIn(const float* x, std::size_t n, const float* b,
                                          std::size_t offsets, float* out) {
    std::size_t h = 0;
    for (; h + Group <= offsets; h += Group) {
        float acc[Group][kBandCount] = {};
        for (std::size_t i = 0; i < n; i += kBandCount) {
            for (std::size_t g = 0; g < Group; ++g) {
                // Each offset moves b on by one whole frame, so bands line up: h = 4 and g = 1
                // start at b[80].
                const float* const row = b + (h + g) * kBandCount + i;
                for (std::size_t l = 0; l < kBandCount; ++l) {
                    acc[g][l] += x[i + l] * row[l];
                }
            }
        }
        for (std::size_t g = 0; g < Group; ++g) {
            float total = 0.0f;
            for (std::size_t l = 0; l < kBandCount; ++l) {
                total += acc[g][l];
            }
            out[h + g] = total;
        }
    }
    // Offsets left over from the groups, such as 8 and 9 of 10 with a Group of 4, are summed in
    // the same order, so the order does not depend on which loop an offset falls in.
    for (; h < offsets; ++h) {
        float acc[kBandCount] = {};
        for (std::size_t i = 0; i < n; i += kBandCount) {
            const float* const row = b + h * kBandCount + i;
            for (std::size_t l = 0; l < kBandCount; ++l) {
                acc[l] += x[i + l] * row[l];
            }
        }
        float total = 0.0f;
        for (std::size_t l = 0; l < kBandCount; ++l) {
            total += acc[l];
        }
        out[h] = total;
    }
}

// The same loop built for AVX2 with fused multiply-add, which only saves roundings.
[[gnu::target("avx2,fma")]] void dotsAvx2(const float* x, std::size_t n, const float* b,
                                          std::size_t offsets, float* out) {
    // Forced inlining is what builds the template with this function's instructions; a separately
    // called copy would keep the baseline ones.
    dotsIn<4>(x, n, b, offsets, out);
}

void dotsBaseline(const float* x, std::size_t n, const float* b, std::size_t offsets, float* out) {
    dotsIn<2>(x, n, b, offsets, out);
}

bool hasAvx2() {
    static const bool present = [] {
        __builtin_cpu_init();
        // Both are required, since dotsAvx2 may use either set and would fault on a processor
        // without it.
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return present;
}

}  // namespace

void slidingDotsPortable(std::span<const float> x, std::span<const float> b, std::span<float> out) {
    // The length of out alone sets how many offsets are computed; an empty x fills them with
    // zeros.
    dotsBaseline(x.data(), x.size(), b.data(), out.size(), out.data());
}

bool slidingDotsAvx2(std::span<const float> x, std::span<const float> b, std::span<float> out) {
    if (!hasAvx2()) {
        return false;
    }
    dotsAvx2(x.data(), x.size(), b.data(), out.size(), out.data());
    return true;
}

void slidingDots(std::span<const float> x, std::span<const float> b, std::span<float> out) {
    if (!slidingDotsAvx2(x, b, out)) {
        slidingDotsPortable(x, b, out);
    }
}

}  // namespace quorvane::detect
