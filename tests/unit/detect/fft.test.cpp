/*
 * Checks three transforms in a chain: `fft` against a direct sum and a single known tone, then
 * `FftPlan` against `fft` bit for bit, and `RealFftPlan` against `fft` within a tolerance. The
 * later tests only show agreement with `fft`, so its correctness rests on the first two. Data
 * passes as separate real and imaginary arrays, and the noise is seeded from the size, which gives
 * each size its own repeatable input.
 */
#include "detect/fft.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "unit/detect/synth_audio.hpp"

namespace quorvane::detect {
namespace {

// Evaluates the definition term by term, unscaled and with a negative exponent, so `fft` must
// follow the same conventions. The cost is n² terms, about 4.2 million at n = 2048. Only the
// length of `re` is read, so `im` must be at least as long.
std::vector<std::complex<double>> plainDft(const std::vector<double>& re,
                                           const std::vector<double>& im) {
    const std::size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum;
        for (std::size_t m = 0; m < n; ++m) {
            // Reduce k·m first so the angle stays exact for large sizes.
            const double angle =
                -2.0 * std::numbers::pi * static_cast<double>((k * m) % n) / static_cast<double>(n);
            // For n = 4, k = 3, m = 3 the product 9 reduces to 1, the angle is −π/2 and the factor
            // is −i.
            sum += std::complex<double>(re[m], im[m]) * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

class FftAgainstDft : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FftAgainstDft, MatchesPlainDftOnRandomComplexInput) {
    const std::size_t n = GetParam();
    testing::NoiseSource noise(n);
    std::vector<double> re(n);
    std::vector<double> im(n);
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = noise.next();
        im[i] = noise.next();
    }
    // The reference has to be taken first, because `fft` overwrites its input.
    const auto expected = plainDft(re, im);
    fft(re, im);
    // Errors grow with log n through the twiddle recurrence; values are of order sqrt(n).
    const double tolerance = 1e-9 * static_cast<double>(n);
    // The tolerance is absolute: 1e-9 at n = 1, about 2e-6 at n = 2048.
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(re[k], expected[k].real(), tolerance) << "bin " << k;
        EXPECT_NEAR(im[k], expected[k].imag(), tolerance) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftAgainstDft,
                         ::testing::Values(1u, 2u, 4u, 8u, 16u, 128u, 1024u, 2048u));

TEST(Fft, ForwardDirectionPutsPositiveFrequencyOnItsOwnBin) {
    // e^(+2πi·3m/n) must land on bin 3 (not n − 3) with magnitude n, unscaled.
    const std::size_t n = 64;
    std::vector<double> re(n);
    std::vector<double> im(n);
    for (std::size_t m = 0; m < n; ++m) {
        const double angle = 2.0 * std::numbers::pi * 3.0 * static_cast<double>(m) / n;
        re[m] = std::cos(angle);
        im[m] = std::sin(angle);
    }
    fft(re, im);
    for (std::size_t k = 0; k < n; ++k) {
        // At k = 3 the exponents cancel and 64 ones add up to 64; at other k the terms go round
        // the circle whole times and sum to 0.
        const double expected = k == 3 ? static_cast<double>(n) : 0.0;
        EXPECT_NEAR(re[k], expected, 1e-9) << "bin " << k;
        EXPECT_NEAR(im[k], 0.0, 1e-9) << "bin " << k;
    }
}

// The plan must reproduce `fft` exactly, down to the last bit and the way non-finite input
// spreads, since frame analysis runs on the plan.
class FftPlanAgainstFft : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FftPlanAgainstFft, GivesTheSameBits) {
    const std::size_t n = GetParam();
    testing::NoiseSource noise(n + 17);
    // Trial 0 is fully complex, trial 1 purely real, trial 2 real with a zero tail and special
    // values.
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> re(n);
        std::vector<double> im(n);
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = noise.next() * 1e3;
            // Zero imaginary parts and a zero-padded tail, as frame analysis feeds it.
            im[i] = trial == 0 ? noise.next() : 0.0;
            // Integer division leaves no padding below n = 16; n = 32 clears the last 2 samples, n
            // = 4096 the last 256.
            if (trial == 2 && i >= n - n / 16) {
                re[i] = 0.0;
            }
        }
        // Indices up to 3 are written, so sizes 1 and 2 go without special values.
        if (trial == 2 && n >= 4) {
            re[1] = std::numeric_limits<double>::infinity();
            im[2] = std::numeric_limits<double>::quiet_NaN();
            re[3] = -0.0;
        }
        std::vector<double> planRe = re;
        std::vector<double> planIm = im;
        fft(re, im);
        const FftPlan plan(n);
        ASSERT_EQ(plan.size(), n);
        plan.forward(planRe, planIm);
        for (std::size_t k = 0; k < n; ++k) {
            // Bits are compared because == would fail for equal NaNs and would accept −0.0 for
            // 0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(planRe[k]), std::bit_cast<std::uint64_t>(re[k]))
                << "trial " << trial << " bin " << k;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(planIm[k]), std::bit_cast<std::uint64_t>(im[k]))
                << "trial " << trial << " bin " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftPlanAgainstFft,
                         ::testing::Values(1u, 2u, 4u, 8u, 16u, 32u, 64u, 512u, 1024u, 4096u));

// Real input through half a complex transform must give the bins of the full complex one.
class RealFftAgainstFft : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealFftAgainstFft, GivesTheBinsOfTheComplexTransform) {
    const std::size_t n = GetParam();
    testing::NoiseSource noise(n + 5);
    std::vector<double> samples(n);
    for (double& s : samples) {
        s = noise.next();
    }
    std::vector<double> re = samples;
    std::vector<double> im(n, 0.0);
    fft(re, im);

    RealFftPlan plan(n);
    // The spectrum of real input mirrors itself above n/2, so n = 8 needs only bins 0 to 4.
    ASSERT_EQ(plan.bins(), n / 2 + 1);
    std::vector<double> realRe(plan.bins());
    std::vector<double> realIm(plan.bins());
    plan.forward(samples, realRe, realIm);
    const double tolerance = 1e-9 * static_cast<double>(n);
    for (std::size_t k = 0; k < plan.bins(); ++k) {
        EXPECT_NEAR(realRe[k], re[k], tolerance) << "bin " << k;
        EXPECT_NEAR(realIm[k], im[k], tolerance) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftAgainstFft,
                         ::testing::Values(2u, 4u, 8u, 64u, 512u, 1024u));

}  // namespace
}  // namespace quorvane::detect
