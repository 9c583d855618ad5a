#include "gen-call/g711.hpp"

#include <algorithm>

namespace quorvane::tools {

namespace {

// μ-law works on 14-bit magnitudes offset by 33 so that every segment boundary is a power of
// two: the segment is then the position of the highest bit set.
constexpr int kUlawBias = 33;
constexpr int kUlawClip = 8158;  // the largest magnitude whose biased value fits in 13 bits

// Index of the highest set bit of `value` counted from `firstBit`, 0 when it lies at or below.
int segmentOf(int value, int firstBit) {
    int segment = 0;
    while (segment < 7 && (value >> (firstBit + segment + 1)) != 0) {
        ++segment;
    }
    return segment;
}

}  // namespace

std::uint8_t ulawEncode(std::int16_t sample) {
    const int value = sample >> 2;  // 14 bits
    const int sign = value < 0 ? 0x80 : 0x00;
    const int magnitude = std::min(value < 0 ? -value : value, kUlawClip) + kUlawBias;
    const int segment = segmentOf(magnitude, 5);
    const int mantissa = (magnitude >> (segment + 1)) & 0x0F;
    // Every bit is sent inverted, which keeps a silent line busy with ones.
    return static_cast<std::uint8_t>(~(sign | (segment << 4) | mantissa));
}

std::int16_t ulawDecode(std::uint8_t code) {
    const int bits = ~code & 0xFF;
    const int segment = (bits >> 4) & 0x07;
    const int mantissa = bits & 0x0F;
    // The middle of the step the code stands for, back on the 16-bit scale.
    const int magnitude = ((((mantissa << 1) + kUlawBias) << segment) - kUlawBias) << 2;
    return static_cast<std::int16_t>((bits & 0x80) != 0 ? -magnitude : magnitude);
}

std::uint8_t alawEncode(std::int16_t sample) {
    int value = sample >> 3;  // 13 bits
    // Positive samples carry the sign bit set; the even bits are inverted on the line.
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    if (value > 0x0FFF) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    const int segment = segmentOf(value, 4);
    const int mantissa = segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<std::uint8_t>(((segment << 4) | mantissa) ^ mask);
}

std::int16_t alawDecode(std::uint8_t code) {
    const int bits = code ^ 0x55;
    const int segment = (bits >> 4) & 0x07;
    int magnitude = ((bits & 0x0F) << 4) + 8;  // the middle of the step, 16-bit scale
    if (segment >= 1) {
        magnitude += 0x100;
    }
    if (segment >= 2) {
        magnitude <<= segment - 1;
    }
    return static_cast<std::int16_t>((bits & 0x80) != 0 ? magnitude : -magnitude);
}

}  // namespace quorvane::tools
