#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "detect/stretch_match.hpp"
#include "unit/detect/fingerprint_fixtures.hpp"

namespace quorvane::detect {
namespace {

using testing::randomFrames;

std::vector<Bands> asBands(const std::vector<std::vector<float>>& frames) {
    std::vector<Bands> out(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        std::copy_n(frames[f].begin(), kBandCount, out[f].begin());
    }
    return out;
}

TEST(ShapeFeatures, LevelAndColouringDropOut) {
    const auto frames = randomFrames(120, 5);
    std::vector<std::vector<float>> louder = frames;
    for (auto& frame : louder) {
        for (std::size_t j = 0; j < frame.size(); ++j) {
            frame[j] += 1.5F + 0.05F * static_cast<float>(j);  // +15 dB and a tilt of the line
        }
    }
    std::vector<float> a;
    std::vector<float> b;
    ASSERT_GT(shapeFeatures(frames, a), 0u);
    ASSERT_GT(shapeFeatures(louder, b), 0u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-4) << i;
    }
}

TEST(ShapeFeatures, QuietFramesAndFramesNotVoicedCarryNone) {
    std::vector<Bands> frames = asBands(randomFrames(10, 8));
    frames[3].fill(-9.0F);  // digital silence
    std::vector<bool> voiced(10, true);
    voiced[6] = false;
    std::vector<float> features;
    EXPECT_EQ(shapeFeatures(frames, &voiced, features), 8u);
    for (const std::size_t silent : {3u, 6u}) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            EXPECT_EQ(features[silent * kBandCount + j], 0.0F);
        }
    }
}

TEST(BestStretch, FindsTheStretchAWindowWasCutFrom) {
    std::vector<float> print;
    ASSERT_GT(shapeFeatures(randomFrames(400, 21), print), 0u);
    const std::vector<float> window(print.begin() + 137 * kBandCount,
                                    print.begin() + (137 + 75) * kBandCount);
    std::vector<float> dots;
    const StretchScore best = bestStretch(window, print, dots);
    EXPECT_EQ(best.offset, 137u);
    EXPECT_NEAR(best.score, 1.0, 1e-5);
}

// The fast path slides float dot products; it must pick what the plain double computation picks.
TEST(BestStretch, AgreesWithTheDirectMethod) {
    std::vector<float> dots;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::vector<float> print;
        std::vector<float> window;
        (void)shapeFeatures(randomFrames(200 + seed, seed), print);
        (void)shapeFeatures(randomFrames(75, seed * 977), window);
        const StretchScore fast = bestStretch(window, print, dots);
        const StretchScore direct = bestStretchDirect(window, print);
        EXPECT_NEAR(fast.score, direct.score, 1e-5) << seed;
        EXPECT_EQ(fast.offset, direct.offset) << seed;
    }
}

TEST(BestStretch, NothingToCompare) {
    std::vector<float> dots;
    const std::vector<float> window(75 * kBandCount, 0.0F);
    std::vector<float> print;
    (void)shapeFeatures(randomFrames(100, 3), print);
    EXPECT_EQ(bestStretch(window, print, dots).score, 0.0);
    const std::vector<float> shortPrint(print.begin(), print.begin() + 74 * kBandCount);
    std::vector<float> live;
    (void)shapeFeatures(randomFrames(75, 4), live);
    EXPECT_EQ(bestStretch(live, shortPrint, dots).score, 0.0);
}

}  // namespace
}  // namespace quorvane::detect
