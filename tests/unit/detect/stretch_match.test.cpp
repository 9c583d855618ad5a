#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

// Random spectra of about one level, −2 (−20 dB): all of them loud enough to be compared.
std::vector<Bands> evenFrames(std::size_t frames, std::uint64_t seed) {
    std::vector<Bands> out = asBands(randomFrames(frames, seed));
    for (Bands& frame : out) {
        float mean = 0.0F;
        for (const float v : frame) {
            mean += v;
        }
        mean /= static_cast<float>(frame.size());
        for (float& v : frame) {
            v = -2.0F + 0.3F * (v - mean);
        }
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
    ASSERT_GT(shapeFeatures(frames, nullptr, a), 0u);
    ASSERT_GT(shapeFeatures(louder, nullptr, b), 0u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-4) << i;
    }
}

TEST(ShapeFeatures, QuietFramesAndFramesNotVoicedCarryNone) {
    std::vector<Bands> frames = evenFrames(10, 8);
    frames[3].fill(-9.0F);  // digital silence
    std::vector<bool> voiced(10, true);
    voiced[6] = false;
    std::vector<float> features;
    EXPECT_EQ(shapeFeatures(frames, &voiced, nullptr, features), 8u);
    for (const std::size_t silent : {3u, 6u}) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            EXPECT_EQ(features[silent * kBandCount + j], 0.0F);
        }
    }
}

// A replay heard `quieterBy` (log10 units) below its registration on a line whose noise has
// the level `noise` in every band: power adds, so each band is lifted towards the noise.
std::vector<Bands> heardOnANoisyLine(const std::vector<Bands>& clean, float quieterBy,
                                     float noise) {
    std::vector<Bands> heard = clean;
    for (Bands& frame : heard) {
        for (float& v : frame) {
            v = std::log10(std::pow(10.0F, v - quieterBy) + std::pow(10.0F, noise));
        }
    }
    return heard;
}

// Cosine of two feature sequences of the same length.
double similarity(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> dots;
    return bestStretch(a, b, dots).score;
}

TEST(ShapeFeatures, AFloorComparesARegistrationAsItWouldSoundOnANoisyLine) {
    // Speech-like frames: the level follows syllables, the upper bands fall off steeply, so that
    // a line's noise 10 dB under the voice covers them.
    std::vector<Bands> clean = asBands(randomFrames(150, 31));
    for (std::size_t f = 0; f < clean.size(); ++f) {
        const float syllable = (f / 10) % 2 == 0 ? 0.0F : -0.6F;
        for (std::size_t j = 0; j < kBandCount; ++j) {
            clean[f][j] =
                -3.0F + syllable - 0.25F * static_cast<float>(j) + 0.4F * clean[f][j] / 5.5F;
        }
    }
    const float quieterBy = 1.5F;
    const float noise = -6.5F;
    const std::vector<Bands> live = heardOnANoisyLine(clean, quieterBy, noise);

    std::vector<float> print;
    std::vector<float> window;
    ASSERT_GT(shapeFeatures(clean, nullptr, nullptr, print), 0u);
    ASSERT_GT(shapeFeatures(live, nullptr, nullptr, window), 0u);
    const double unaware = similarity(window, print);

    Bands liveFloor{};
    liveFloor.fill(noise + 0.3F);
    Bands printFloor = liveFloor;
    const float gain = loudLevel(live, nullptr) - loudLevel(clean, nullptr);
    for (float& v : printFloor) {
        v -= gain;
    }
    ASSERT_GT(shapeFeatures(clean, nullptr, &printFloor, print), 0u);
    ASSERT_GT(shapeFeatures(live, nullptr, &liveFloor, window), 0u);
    const double aware = similarity(window, print);

    EXPECT_LT(unaware, 0.8);
    EXPECT_GT(aware, 0.9);
}

TEST(ShapeFeatures, AFloorGivesNoFeaturesToPauses) {
    std::vector<Bands> frames = evenFrames(10, 8);
    frames[4].fill(-9.0F);
    Bands floor{};
    floor.fill(-2.0F);  // far above the pause, near the voice
    std::vector<float> features;
    EXPECT_EQ(shapeFeatures(frames, nullptr, &floor, features), 9u);
    for (std::size_t j = 0; j < kBandCount; ++j) {
        EXPECT_EQ(features[4 * kBandCount + j], 0.0F);
    }
}

TEST(LoudLevel, IsTheLevelTheLoudestTenthReachAmongTheFramesAllowed) {
    std::vector<Bands> frames(21);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        frames[f].fill(-static_cast<float>(f));  // levels 0, −1, … −20
    }
    EXPECT_FLOAT_EQ(loudLevel(frames, nullptr), -2.0F);
    std::vector<bool> voiced(21, false);
    voiced[7] = true;
    EXPECT_FLOAT_EQ(loudLevel(frames, &voiced), -7.0F);
    voiced[7] = false;
    EXPECT_EQ(loudLevel(frames, &voiced), -std::numeric_limits<float>::infinity());
}

TEST(BestStretch, FindsTheStretchAWindowWasCutFrom) {
    std::vector<float> print;
    ASSERT_GT(shapeFeatures(randomFrames(400, 21), nullptr, print), 0u);
    const std::vector<float> window(print.begin() + 137 * kBandCount,
                                    print.begin() + (137 + 75) * kBandCount);
    std::vector<float> dots;
    const StretchScore best = bestStretch(window, print, dots);
    EXPECT_EQ(best.offset, 137u);
    EXPECT_NEAR(best.score, 1.0, 1e-5);
    EXPECT_EQ(best.lastOffset, 400u - 75u);
    EXPECT_EQ(bestStretchDirect(window, print).lastOffset, 400u - 75u);
}

// The fast path slides float dot products; it must pick what the plain double computation picks.
TEST(BestStretch, AgreesWithTheDirectMethod) {
    std::vector<float> dots;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::vector<float> print;
        std::vector<float> window;
        (void)shapeFeatures(randomFrames(200 + seed, seed), nullptr, print);
        (void)shapeFeatures(randomFrames(75, seed * 977), nullptr, window);
        const StretchScore fast = bestStretch(window, print, dots);
        const StretchScore direct = bestStretchDirect(window, print);
        EXPECT_NEAR(fast.score, direct.score, 1e-5) << seed;
        EXPECT_EQ(fast.offset, direct.offset) << seed;
        EXPECT_NEAR(fast.rival, direct.rival, 1e-5) << seed;
    }
}

// The rival is the best fit more than 10 frames from the best one: a stretch that recurs in the
// print has a rival as good as itself, a stretch of its own none close.
TEST(BestStretch, RivalIsTheBestFitElsewhere) {
    std::vector<float> print;
    ASSERT_GT(shapeFeatures(randomFrames(400, 21), nullptr, print), 0u);
    const std::vector<float> window(print.begin() + 137 * kBandCount,
                                    print.begin() + (137 + 75) * kBandCount);
    std::vector<float> dots;
    const StretchScore unique = bestStretch(window, print, dots);
    EXPECT_LT(unique.rival, 0.5);
    EXPECT_GT(unique.rival, 0.0);

    // The same stretch again further on.
    std::vector<float> twice = print;
    std::copy(window.begin(), window.end(), twice.begin() + 300 * kBandCount);
    const StretchScore repeated = bestStretch(window, twice, dots);
    EXPECT_EQ(repeated.offset, 137u);
    EXPECT_NEAR(repeated.rival, 1.0, 1e-5);
    EXPECT_NEAR(bestStretchDirect(window, twice).rival, 1.0, 1e-5);

    // Neighbours of the best stretch within 10 frames are the same syllables moved, not rivals:
    // a print that holds only those has none.
    const std::vector<float> near(print.begin() + 132 * kBandCount,
                                  print.begin() + (137 + 75 + 5) * kBandCount);
    EXPECT_EQ(bestStretch(window, near, dots).rival, 0.0);
}

TEST(BestStretch, NothingToCompare) {
    std::vector<float> dots;
    const std::vector<float> window(75 * kBandCount, 0.0F);
    std::vector<float> print;
    (void)shapeFeatures(randomFrames(100, 3), nullptr, print);
    EXPECT_EQ(bestStretch(window, print, dots).score, 0.0);
    const std::vector<float> shortPrint(print.begin(), print.begin() + 74 * kBandCount);
    std::vector<float> live;
    (void)shapeFeatures(randomFrames(75, 4), nullptr, live);
    EXPECT_EQ(bestStretch(live, shortPrint, dots).score, 0.0);
}

}  // namespace
}  // namespace quorvane::detect
