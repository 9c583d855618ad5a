/*
 * Checks a streaming resampler that brings several input rates down to 2 kHz with an 800 Hz
 * cut-off. Sines of amplitude 0.5 are generated at the input rate and pushed through in chunks,
 * and the joined output is measured at one frequency. One test compares that level with what the
 * pass band and the stop band allow; the other compares chunked output with the output of a single
 * push. A resampler carries state from push to push, so each run builds its own.
 */
#include "detect/resampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <ostream>
#include <vector>

namespace quorvane::detect {
namespace {

std::vector<float> sine(int rate, double hz, double seconds) {
    std::vector<float> sound(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return sound;
}

// `chunk` must be above zero, or `at` never advances. The last piece may be shorter, and each
// result is copied out before the next push.
std::vector<double> resampleAll(Resampler& resampler, const std::vector<float>& sound,
                                std::size_t chunk) {
    std::vector<double> out;
    for (std::size_t at = 0; at < sound.size(); at += chunk) {
        const std::size_t n = std::min(chunk, sound.size() - at);
        const auto part = resampler.push(std::span<const float>(sound).subspan(at, n));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The output's amplitude at `hz` (at the output rate) over its second half, past the start.
double amplitudeAt(const std::vector<double>& out, double hz, double rate) {
    double re = 0.0;
    double im = 0.0;
    const std::size_t from = out.size() / 2;
    for (std::size_t i = from; i < out.size(); ++i) {
        const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += out[i] * std::cos(angle);
        im += out[i] * std::sin(angle);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(out.size() - from);
}

struct RateCase {
    const char* name;
    int from;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class ResamplerTo2k : public ::testing::TestWithParam<RateCase> {};

// 44.1 kHz needs 20 places between input samples, 11.025 kHz more than are kept, 48 kHz one.
INSTANTIATE_TEST_SUITE_P(Rates, ResamplerTo2k,
                         ::testing::Values(RateCase{"Rate8000", 8000}, RateCase{"Rate11025", 11025},
                                           RateCase{"Rate16000", 16000},
                                           RateCase{"Rate44100", 44100},
                                           RateCase{"Rate48000", 48000}),
                         [](const auto& info) { return info.param.name; });

TEST_P(ResamplerTo2k, KeepsThePassBandAndStopsWhatWouldFoldOntoIt) {
    const int from = GetParam().from;
    for (const double hz : {150.0, 440.0, 780.0}) {
        Resampler resampler(from, 2000, 800.0);
        const std::vector<double> out = resampleAll(resampler, sine(from, hz, 1.0), 4096);
        // All but the last half filter's length of the second has come out.
        const double lagging = 2000.0 * static_cast<double>(resampler.taps() / 2) / from;
        // The delay is half the taps in input samples, scaled to output samples; the 1.0 leaves
        // room for rounding.
        EXPECT_NEAR(static_cast<double>(out.size()), 2000.0 - lagging, 1.0) << hz;
        EXPECT_NEAR(amplitudeAt(out, hz, 2000.0), 0.5, 0.5 * 0.06) << hz;
    }
    // 1.25 and 2.7 kHz would land on 750 and 700 Hz at 2 kHz.
    for (const double hz : {1250.0, 2700.0}) {
        // A tone at or above half the input rate would already be aliased in the input.
        if (hz >= from / 2.0) {
            continue;
        }
        Resampler resampler(from, 2000, 800.0);
        const std::vector<double> out = resampleAll(resampler, sine(from, hz, 1.0), 4096);
        // Distance to the nearest multiple of the output rate: 2700 / 2000 rounds to 1, giving
        // |2000 − 2700| = 700.
        const double folded = std::abs(2000.0 * std::round(hz / 2000.0) - hz);
        EXPECT_LT(amplitudeAt(out, folded, 2000.0), 0.5 * 0.01) << hz;
    }
}

// The frames arrive in pieces of any length; the output must not depend on where they break.
TEST_P(ResamplerTo2k, GivesTheSameOutputWhateverTheInputPieces) {
    const int from = GetParam().from;
    std::vector<float> sound = sine(from, 330.0, 0.5);
    for (std::size_t i = 0; i < sound.size(); i += 7) {
        sound[i] += 0.2f;  // something no smooth sine hides
    }
    Resampler whole(from, 2000, 800.0);
    const std::vector<double> expected = resampleAll(whole, sound, sound.size());
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{13}, std::size_t{960}}) {
        Resampler pieces(from, 2000, 800.0);
        const std::vector<double> got = resampleAll(pieces, sound, chunk);
        // Stops here on a length mismatch, since the loop indexes both vectors.
        ASSERT_EQ(got.size(), expected.size()) << chunk;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_DOUBLE_EQ(got[i], expected[i]) << "chunk " << chunk << " sample " << i;
        }
    }
}

}  // namespace
}  // namespace quorvane::detect
