/*
 * Checks that toMono turns an interleaved capture packet into one float per frame, the mean of
 * that frame's channels. Each table row is encoded to raw bytes, run through one shared test body
 * and compared with hand-worked samples. Rows with an unsupported width, the silent flag or zero
 * channels expect zeros of the full packet length. A separate test covers a null data pointer,
 * which the shared body cannot produce.
 */
#include "app/audio/mono_mix.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvane {
namespace {

template <class T>
std::vector<std::byte> bytesOf(const std::vector<T>& samples) {
    // Sized in bytes, not samples: six floats give 24.
    std::vector<std::byte> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

struct MixCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    MixFormat format;
    std::vector<std::byte> data;
    // Nothing derives this from data, so data must hold at least frames × channels × bits / 8
    // bytes: three stereo 16-bit frames need 12.
    std::uint32_t frames;
    std::uint32_t flags;
    std::vector<float> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of MixCase.
void PrintTo(const MixCase& c, std::ostream* os) {
    *os << c.name;
}

class MonoMix : public ::testing::TestWithParam<MixCase> {};

TEST_P(MonoMix, AveragesTheChannelsOfEachFrame) {
    const MixCase& c = GetParam();
    // Packet data has no alignment promise: read it from an odd address.
    std::vector<std::byte> shifted(c.data.size() + 1);
    std::memcpy(shifted.data() + 1, c.data.data(), c.data.size());
    // A buffer left longer and dirty by an earlier packet.
    std::vector<float> out(c.frames + 7, 99.0f);

    toMono({shifted.data() + 1, c.frames, c.flags}, sampleLayout(c.format), out);

    // Fatal, so the loop below never indexes past the end of expected.
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Tolerates a few units of float rounding, yet still fails on NaN, which equals nothing.
        EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "sample " << i;
    }
}

// Positive 16-bit full scale stays just below 1 because the divisor is 32768.
constexpr float kMax16 = 32767.0f / 32768.0f;

INSTANTIATE_TEST_SUITE_P(
    Formats, MonoMix,
    ::testing::Values(MixCase{"Float48kStereo",
                              {kWaveFormatIeeeFloat, 2, 48000, 32},
                              bytesOf<float>({0.5f, -0.25f, 1.0f, 1.0f, -0.75f, 0.25f}),
                              3,
                              0,
                              {0.125f, 1.0f, -0.25f}},
                      MixCase{"ExtensibleWith32BitsIsFloat",
                              {kWaveFormatExtensible, 4, 48000, 32},
                              bytesOf<float>({0.5f, 0.5f, 0.25f, -0.25f}),
                              1,
                              0,
                              {0.25f}},
                      MixCase{"Pcm16Stereo44k",
                              {kWaveFormatPcm, 2, 44100, 16},
                              bytesOf<std::int16_t>({16384, -32768, 32767, 32767, 0, -16384}),
                              3,
                              0,
                              {-0.25f, kMax16, -0.25f}},
                      MixCase{"Extensible16IsInteger",
                              {kWaveFormatExtensible, 1, 44100, 16},
                              bytesOf<std::int16_t>({-8192, 8192}),
                              2,
                              0,
                              {-0.25f, 0.25f}},
                      MixCase{
                          "Pcm32IsInteger",
                          {kWaveFormatPcm, 2, 48000, 32},
                          bytesOf<std::int32_t>({2147483647, 2147483647, 1073741824, -2147483647}),
                          2,
                          0,
                          {1.0f, -0.25f}},
                      MixCase{"TwentyFourBitsGiveZeros",
                              {kWaveFormatPcm, 2, 48000, 24},
                              std::vector<std::byte>(12, std::byte{0x40}),
                              2,
                              0,
                              {0.0f, 0.0f}},
                      MixCase{"EightBitsGiveZeros",
                              {kWaveFormatPcm, 1, 8000, 8},
                              std::vector<std::byte>(3, std::byte{0xff}),
                              3,
                              0,
                              {0.0f, 0.0f, 0.0f}},
                      MixCase{"SilentFlagGivesZerosWhateverTheData",
                              {kWaveFormatIeeeFloat, 2, 48000, 32},
                              bytesOf<float>({0.5f, 0.5f, 0.5f, 0.5f}),
                              2,
                              kPacketSilent,
                              {0.0f, 0.0f}},
                      MixCase{"NoChannelsGiveZerosNotNaN",
                              {kWaveFormatIeeeFloat, 0, 48000, 32},
                              bytesOf<float>({0.5f, 0.5f}),
                              2,
                              0,
                              {0.0f, 0.0f}}),
    [](const auto& info) { return info.param.name; });

// The output starts shorter than the packet, so it must grow from one sample to four. The flags
// are 0, so the zeros come from the null pointer alone. The suite has its own name because
// GoogleTest does not let TEST share one with a TEST_P fixture.
TEST(MonoMixNullData, GivesZerosOfThePacketLength) {
    std::vector<float> out{1.0f};
    toMono({nullptr, 4, 0}, sampleLayout({kWaveFormatIeeeFloat, 2, 48000, 32}), out);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
}

}  // namespace
}  // namespace quorvane
