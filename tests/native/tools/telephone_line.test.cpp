// The generator's telephone line: the G.711 codecs against the standard's code points and
// error bounds, and the whole line's band, level and length at the rates calls are made at.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "gen-call/g711.hpp"
#include "gen-call/synth.hpp"
#include "gen-call/telephone_channel.hpp"

namespace quorvane::tools {
namespace {

struct Codec {
    std::string name;
    std::uint8_t (*encode)(std::int16_t);
    std::int16_t (*decode)(std::uint8_t);
    // Codes and the linear values G.711 gives them: zero, the smallest steps, full scale.
    std::vector<std::pair<std::uint8_t, std::int16_t>> knownCodes;
    int smallestStep;  // on the 16-bit scale
};

void PrintTo(const Codec& c, std::ostream* os) {
    *os << c.name;
}

class G711 : public ::testing::TestWithParam<Codec> {};

TEST_P(G711, DecodesTheStandardsCodePoints) {
    const Codec& c = GetParam();
    for (const auto& [code, value] : c.knownCodes) {
        EXPECT_EQ(c.decode(code), value) << "code " << int{code};
    }
}

TEST_P(G711, EveryCodeSurvivesARoundTripThroughItsValue) {
    const Codec& c = GetParam();
    for (int code = 0; code < 256; ++code) {
        const std::int16_t value = c.decode(static_cast<std::uint8_t>(code));
        // μ-law has a negative zero; zero is sent as the positive one.
        const int expected = value == 0 ? c.encode(0) : code;
        EXPECT_EQ(c.encode(value), expected) << "code " << code << " value " << value;
    }
}

TEST_P(G711, QuantisesEverySampleWithinHalfAStepOfItsSegment) {
    const Codec& c = GetParam();
    // Both laws keep a sign and five bits of magnitude: half a step is 1/32 of the segment's
    // lower edge (a little more at μ-law's biased edges), plus the steps of the last bits near
    // zero. A wrong segment or mantissa bit costs a whole step, 1/16 or more.
    for (int x = -32000; x <= 32000; ++x) {
        const int heard = c.decode(c.encode(static_cast<std::int16_t>(x)));
        const double bound = std::abs(x) / 24.0 + c.smallestStep;
        ASSERT_LE(std::abs(heard - x), bound) << "sample " << x;
        // The sign survives; μ-law alone has a zero, for the smallest positive samples.
        ASSERT_TRUE(heard == 0 ? x >= 0 : (heard < 0) == (x < 0)) << "sample " << x;
    }
    // Beyond the last step, the largest code.
    EXPECT_EQ(c.decode(c.encode(32767)), c.decode(c.encode(32700)));
    EXPECT_EQ(c.decode(c.encode(-32768)), c.decode(c.encode(-32700)));
}

INSTANTIATE_TEST_SUITE_P(
    Laws, G711,
    ::testing::Values(
        Codec{"Ulaw",
              ulawEncode,
              ulawDecode,
              {{0xFF, 0}, {0x7F, 0}, {0xFE, 8}, {0x7E, -8}, {0x80, 32124}, {0x00, -32124}},
              8},
        Codec{"Alaw",
              alawEncode,
              alawDecode,
              {{0xD5, 8}, {0x55, -8}, {0xD4, 24}, {0xAA, 32256}, {0x2A, -32256}},
              16}),
    [](const ::testing::TestParamInfo<Codec>& info) { return info.param.name; });

std::vector<float> sine(double hz, double seconds, int rate, double levelDb) {
    const double peak = std::pow(10.0, levelDb / 20.0) * std::numbers::sqrt2;
    std::vector<float> v(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<float>(peak * std::sin(2 * std::numbers::pi * hz * i / rate));
    }
    return v;
}

// The middle half of a signal, clear of the filters' settling at the start.
std::span<const float> middle(const std::vector<float>& v) {
    return std::span(v).subspan(v.size() / 4, v.size() / 2);
}

double middleDb(const std::vector<float>& v) {
    return rmsDb(middle(v));
}

// What is left of the middle of `v` once the best-fitting sine of `hz` (any phase) is taken
// away: the noise the line added. The filters shift the phase, so the input cannot serve.
double residueDb(const std::vector<float>& v, double hz, int rate) {
    const auto part = middle(v);
    const std::size_t start = v.size() / 4;
    double s = 0;
    double c = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(start + i) / rate;
        s += part[i] * std::sin(w);
        c += part[i] * std::cos(w);
    }
    s *= 2.0 / static_cast<double>(part.size());
    c *= 2.0 / static_cast<double>(part.size());
    std::vector<float> residue(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(start + i) / rate;
        residue[i] = static_cast<float>(part[i] - s * std::sin(w) - c * std::cos(w));
    }
    return rmsDb(residue);
}

struct LineCase {
    std::string name;
    LineCodec codec;
    int rate;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class TelephoneLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TelephoneLine, CarriesTheVoiceBandAtItsLevelAndDropsTheRest) {
    const auto [name, codec, rate] = GetParam();
    for (const double level : {-20.0, -45.0}) {
        const auto in = sine(1000, 1.0, rate, level);
        const auto out = throughTelephoneLine(in, rate, codec);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_NEAR(middleDb(out), level, 0.5) << level;
        // Beside the tone there is only the codec's noise, some 25-38 dB down.
        EXPECT_LT(residueDb(out, 1000, rate), level - 20.0) << level;
    }
    // The network passes nothing of mains hum, and nothing at all above 4 kHz.
    EXPECT_LT(middleDb(throughTelephoneLine(sine(100, 1.0, rate, -20), rate, codec)), -35.0);
    if (rate > 8000) {
        EXPECT_LT(middleDb(throughTelephoneLine(sine(6000, 1.0, rate, -20), rate, codec)), -70.0);
    }
    const std::vector<float> quiet(static_cast<std::size_t>(rate), 0.0f);
    EXPECT_LT(rmsDb(throughTelephoneLine(quiet, rate, codec)), -70.0);
}

TEST_P(TelephoneLine, EveryChannelGoesThroughItsOwnLine) {
    const auto [name, codec, rate] = GetParam();
    const auto left = sine(500, 0.5, rate, -20);
    const auto right = sine(2000, 0.5, rate, -30);
    std::vector<float> stereo;
    for (std::size_t i = 0; i < left.size(); ++i) {
        stereo.push_back(left[i]);
        stereo.push_back(right[i]);
    }
    applyTelephoneLine(stereo, 2, rate, codec);
    const auto wantLeft = throughTelephoneLine(left, rate, codec);
    const auto wantRight = throughTelephoneLine(right, rate, codec);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], wantLeft[i]) << i;
        ASSERT_EQ(stereo[2 * i + 1], wantRight[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, TelephoneLine,
                         ::testing::Values(LineCase{"Ulaw8000", LineCodec::Ulaw, 8000},
                                           LineCase{"Alaw8000", LineCodec::Alaw, 8000},
                                           LineCase{"Ulaw48000", LineCodec::Ulaw, 48000},
                                           LineCase{"Alaw44100", LineCodec::Alaw, 44100}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return info.param.name;
                         });

TEST(TelephoneLineNone, LeavesTheSignalAsItIs) {
    const auto in = sine(100, 0.2, 48000, -20);
    EXPECT_EQ(throughTelephoneLine(in, 48000, LineCodec::None), in);
    auto copy = in;
    applyTelephoneLine(copy, 1, 48000, LineCodec::None);
    EXPECT_EQ(copy, in);
}

}  // namespace
}  // namespace quorvane::tools
