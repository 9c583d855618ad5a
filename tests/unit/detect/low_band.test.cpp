#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "detect/low_band.hpp"
#include "detect/spectral_steadiness.hpp"
#include "unit/detect/synth_audio.hpp"

namespace quorvane::detect {
namespace {

constexpr double kBinHz = LowBandSpectrum::kRate / LowBandSpectrum::kFftSize;

// A sound of three harmonics whose fundamental moves from `fromHz` to `toHz` over `seconds`.
std::vector<float> harmonicGlide(int rate, double seconds, double fromHz, double toHz) {
    std::vector<float> sound(static_cast<std::size_t>(seconds * rate));
    double phase = 0.0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * std::numbers::pi * (fromHz + (toHz - fromHz) * t / seconds) / rate;
        sound[i] = static_cast<float>(0.2 * std::sin(phase) + 0.1 * std::sin(2 * phase) +
                                      0.05 * std::sin(3 * phase));
    }
    return sound;
}

// The likeness of the low band's harmonics to 100 ms before, frame by frame after the first 0.2 s.
std::vector<double> harmonicLikeness(int rate, const std::vector<float>& sound) {
    LowBandSpectrum band(rate);
    SpectralSteadiness steadiness(LowBandSpectrum::bins(), 8);
    const auto frame = static_cast<std::size_t>(rate / 50);
    std::vector<double> likeness;
    for (std::size_t at = 0; at + frame <= sound.size(); at += frame) {
        const double l =
            steadiness.push(band.push(std::span<const float>(sound).subspan(at, frame))).partials;
        if (at >= 10 * frame) {
            likeness.push_back(l);
        }
    }
    return likeness;
}

// At every input rate the strongest bin is the fundamental's, and what lies above the band's
// top, where folding would land in it, stays out.
TEST(LowBandSpectrum, FindsTheFundamentalAtAnyRate) {
    for (const int rate : {8000, 16000, 44100, 48000}) {
        LowBandSpectrum band(rate);
        const std::span<const double> power = band.push(harmonicGlide(rate, 0.2, 220.0, 220.0));
        const auto peak = static_cast<std::size_t>(std::ranges::max_element(power) - power.begin());
        EXPECT_NEAR(LowBandSpectrum::kLowHz + static_cast<double>(peak) * kBinHz, 220.0, kBinHz)
            << rate;

        // 2.7 kHz folds onto 700 Hz at 2 kHz without the low-pass.
        LowBandSpectrum high(rate);
        std::vector<float> above(static_cast<std::size_t>(rate / 5));
        for (std::size_t i = 0; i < above.size(); ++i) {
            above[i] = static_cast<float>(
                0.2 * std::sin(2.0 * std::numbers::pi * 2700.0 * static_cast<double>(i) / rate));
        }
        double inBand = 0.0;
        for (const double p : high.push(above)) {
            inBand = std::max(inBand, p);
        }
        EXPECT_LT(inBand, 1e-4 * power[peak]) << rate;
    }
}

// A held note keeps its harmonics in their bins; a voice's pitch glides a few per cent in
// 100 ms and moves them out.
TEST(LowBandSpectrum, HeldNotesKeepTheirHarmonicsGlidingPitchMovesThem) {
    for (const int rate : {8000, 48000}) {
        const std::vector<double> held = harmonicLikeness(rate, harmonicGlide(rate, 1.0, 180, 180));
        const std::vector<double> glide =
            harmonicLikeness(rate, harmonicGlide(rate, 1.0, 150, 300));
        EXPECT_GT(std::ranges::min(held), 0.95) << rate;
        EXPECT_LT(std::ranges::max(glide), 0.3) << rate;
    }
}

// A voiced sound repeats its wave at its pitch period, from a low male voice to a high female one;
// noise in the same band does not.
TEST(LowBandSpectrum, AVoicedSoundRepeatsItsWaveNoiseDoesNot) {
    const auto medianPeriodicity = [](int rate, const std::vector<float>& sound) {
        LowBandSpectrum band(rate);
        const auto frame = static_cast<std::size_t>(rate / 50);
        std::vector<double> values;
        for (std::size_t at = 0; at + frame <= sound.size(); at += frame) {
            band.push(std::span<const float>(sound).subspan(at, frame));
            if (at >= 5 * frame) {
                values.push_back(band.periodicity());
            }
        }
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    for (const int rate : {8000, 48000}) {
        for (const double hz : {90.0, 180.0, 380.0}) {
            EXPECT_GT(medianPeriodicity(rate, harmonicGlide(rate, 0.5, hz, hz * 1.05)), 0.8)
                << rate << " " << hz;
        }
        testing::NoiseSource noise(3);
        std::vector<float> hiss(static_cast<std::size_t>(rate / 2));
        for (float& s : hiss) {
            s = static_cast<float>(0.2 * noise.next());
        }
        EXPECT_LT(medianPeriodicity(rate, hiss), 0.4) << rate;
    }
}

}  // namespace
}  // namespace quorvane::detect
