#include "detect/sliding_dots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "unit/detect/synth_audio.hpp"

// The error bounds of the fast matcher rest on this: each sliding dot product is within
// γf(frames + 17)·Σ|x·b| of the exact sum, plus what float underflow takes (at most 2⁻¹⁵⁰ per
// product). Both builds of the loop are held to it, whichever one this processor would pick.

namespace quorvane::detect {
namespace {

using Kernel =
    std::function<bool(std::span<const float>, std::span<const float>, std::span<float>)>;

struct DotCase {
    const char* name;
    std::size_t frames;   // frames in x
    std::size_t offsets;  // dot products wanted
    double scale;         // magnitude of the values
};

class SlidingDots : public ::testing::TestWithParam<DotCase> {};

void checkKernel(const DotCase& c, const Kernel& kernel, const char* which) {
    testing::NoiseSource noise(c.frames * 131 + c.offsets);
    const std::size_t n = c.frames * 16;
    std::vector<float> x(n);
    std::vector<float> b(16 * (c.offsets - 1) + n);
    for (float& v : x) {
        v = static_cast<float>(c.scale * noise.next());
    }
    for (float& v : b) {
        // Mostly of the given scale, now and then exactly zero or a hundred times smaller.
        const double r = noise.next();
        v = r > 0.9 ? 0.0f : static_cast<float>(c.scale * (r < -0.8 ? 0.01 : 1.0) * noise.next());
    }
    std::vector<float> out(c.offsets, -1.0f);
    if (!kernel(x, b, out)) {
        GTEST_SKIP() << which << " is not available on this processor";
    }
    const double u = 0x1p-24;
    const double k = static_cast<double>(c.frames) + 17.0;
    const double gamma = k * u / (1.0 - k * u);
    for (std::size_t h = 0; h < c.offsets; ++h) {
        double exact = 0.0;  // products of floats are exact in double
        double magnitude = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double p = static_cast<double>(x[i]) * b[16 * h + i];
            exact += p;
            magnitude += std::abs(p);
        }
        // The double sum itself is off by at most n·2⁻⁵³ of the magnitude.
        const double tolerance = gamma * magnitude + static_cast<double>(n) * 0x1p-150 +
                                 static_cast<double>(n) * 0x1p-52 * magnitude;
        ASSERT_LE(std::abs(static_cast<double>(out[h]) - exact), tolerance)
            << which << " offset " << h << ": " << out[h] << " against " << exact;
    }
}

TEST_P(SlidingDots, PortableBuildStaysWithinTheBound) {
    checkKernel(
        GetParam(),
        [](auto x, auto b, auto out) {
            slidingDotsPortable(x, b, out);
            return true;
        },
        "portable");
}

TEST_P(SlidingDots, Avx2BuildStaysWithinTheBound) {
    checkKernel(
        GetParam(), [](auto x, auto b, auto out) { return slidingDotsAvx2(x, b, out); }, "AVX2");
}

TEST_P(SlidingDots, DispatchGivesOneOfTheBuilds) {
    const DotCase& c = GetParam();
    testing::NoiseSource noise(c.offsets);
    std::vector<float> x(c.frames * 16);
    std::vector<float> b(16 * (c.offsets - 1) + x.size());
    for (float& v : x) {
        v = static_cast<float>(noise.next());
    }
    for (float& v : b) {
        v = static_cast<float>(noise.next());
    }
    std::vector<float> chosen(c.offsets);
    std::vector<float> portable(c.offsets);
    std::vector<float> avx2(c.offsets);
    slidingDots(x, b, chosen);
    slidingDotsPortable(x, b, portable);
    EXPECT_TRUE(chosen == portable || (slidingDotsAvx2(x, b, avx2) && chosen == avx2));
}

INSTANTIATE_TEST_SUITE_P(Shapes, SlidingDots,
                         ::testing::Values(DotCase{"OneFrameOneOffset", 1, 1, 1.0},
                                           DotCase{"GroupsAndRemainder", 2, 7, 10.0},
                                           DotCase{"MatchingWindow", 75, 9, 4.0},
                                           DotCase{"TwelveSecondPrint", 75, 526, 4.0},
                                           DotCase{"LargeValues", 75, 5, 1e15},
                                           DotCase{"TinyValuesUnderflow", 75, 5, 1e-21},
                                           DotCase{"OddWidth", 76, 6, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::detect
