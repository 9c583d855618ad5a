/*
 * Checks the running estimate of line noise per band: absent during warm-up, then a plain average,
 * and later following a change of level.
 */
#include <gtest/gtest.h>

#include "detect/band_noise.hpp"

namespace quorvane::detect {
namespace {

Bands flat(float value) {
    Bands bands{};
    bands.fill(value);
    return bands;
}

TEST(BandNoise, IsUnknownUntilHalfASecondOfQuietHasBeenHeard) {
    BandNoise noise;
    // Pushes 24 frames, 12 at −6 and 12 at −5; the push after the loop is the 25th and adds one
    // more −5, which gives −137 / 25 = −5.48.
    for (std::size_t i = 0; i + 1 < BandNoise::kWarmUpFrames; ++i) {
        noise.push(flat(i % 2 == 0 ? -6.0F : -5.0F));
        EXPECT_FALSE(noise.estimate().has_value()) << i;
    }
    noise.push(flat(-5.0F));
    ASSERT_TRUE(noise.estimate().has_value());
    // The plain average of the warm-up: 13 frames at −5, 12 at −6.
    EXPECT_NEAR((*noise.estimate())[3], (13 * -5.0F + 12 * -6.0F) / 25.0F, 1e-5F);
}

TEST(BandNoise, FollowsTheLineWhenItsNoiseChangesAndKeepsBandsApart) {
    BandNoise noise;
    Bands tilted{};
    for (std::size_t j = 0; j < kBandCount; ++j) {
        // Neighbouring bands differ by 0.1, five times the tolerance below, so an estimate that
        // mixed them would fail.
        tilted[j] = -7.0F + 0.1F * static_cast<float>(j);
    }
    for (int i = 0; i < 50; ++i) {
        noise.push(flat(-8.0F));
    }
    for (int i = 0; i < 250; ++i) {  // 5 s of a louder, tilted hiss
        noise.push(tilted);
    }
    const Bands estimate = *noise.estimate();
    for (std::size_t j = 0; j < kBandCount; ++j) {
        EXPECT_NEAR(estimate[j], tilted[j], 0.02F) << j;  // 0.2 dB
    }
}

}  // namespace
}  // namespace quorvane::detect
