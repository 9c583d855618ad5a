/*
 * Makes a signal sound as if it had come over a telephone line: it is limited to the voice band,
 * brought down to 8000 Hz, passed through a coder and brought back to its own rate and length. The
 * coder is a function, so G.711 and any coder a caller supplies share this path. Interleaved audio
 * is taken apart and each channel sent through on its own. With LineCodec::None the signal skips
 * the whole path, band limit included.
 */
#include "gen-call/telephone_channel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "gen-call/g711.hpp"
#include "gen-call/synth.hpp"

namespace quorvane::tools {

namespace {

constexpr int kLineRate = 8000;
constexpr double kBandLowHz = 300.0;
constexpr double kBandHighHz = 3400.0;

// One second-order section (direct form I), coefficients from the audio-EQ cookbook.
class Biquad {
  public:
    static Biquad lowPass(double hz, double q, int rate) { return make(hz, q, rate, false); }
    static Biquad highPass(double hz, double q, int rate) { return make(hz, q, rate, true); }

    // The older sample must move before the newer one overwrites it. The history stays between
    // calls, so one object serves one signal, fed in order.
    double operator()(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

  private:
    // Dividing by a0 gives the current output a factor of 1, which is why no a0 is stored. The low
    // pass then has a gain of 1 at 0 Hz; in the high pass the three b values sum to 0, which
    // blocks a constant offset. The frequency must lie below half the rate.
    static Biquad make(double hz, double q, int rate, bool high) {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double cosw = std::cos(w);
        const double a0 = 1.0 + alpha;
        Biquad f;
        const double edge = high ? (1.0 + cosw) / 2.0 : (1.0 - cosw) / 2.0;
        f.b0_ = edge / a0;
        f.b1_ = (high ? -2.0 * edge : 2.0 * edge) / a0;
        f.b2_ = edge / a0;
        f.a1_ = -2.0 * cosw / a0;
        f.a2_ = (1.0 - alpha) / a0;
        return f;
    }

    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    // Zeros stand for silence before the first sample.
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Fourth-order Butterworth edges on both sides: two sections each, with the Q of the two
// conjugate pole pairs of that order.
std::vector<float> bandPass(std::span<const float> in, int rate) {
    constexpr double kQ1 = 0.54119610;  // 1 / (2 cos(π/8))
    constexpr double kQ2 = 1.30656296;  // 1 / (2 cos(3π/8))
    // Built anew for each call, so one channel's history does not run into the next.
    Biquad sections[] = {
        Biquad::highPass(kBandLowHz, kQ1, rate),
        Biquad::highPass(kBandLowHz, kQ2, rate),
        Biquad::lowPass(kBandHighHz, kQ1, rate),
        Biquad::lowPass(kBandHighHz, kQ2, rate),
    };
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        double v = in[i];
        for (Biquad& section : sections) {
            v = section(v);
        }
        out[i] = static_cast<float>(v);
    }
    return out;
}

// Full scale is 32768, so 1.0 lands one above the largest value and is clamped to 32767, while
// -1.0 fits exactly. Clamping comes before the cast because converting a double outside the type's
// range is undefined.
std::int16_t toPcm16(float sample) {
    const double scaled = std::round(static_cast<double>(sample) * 32768.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// The voice band at the line's rate, through `coder`, and back to `rate` at the input's length.
std::expected<std::vector<float>, std::string> throughLine(std::span<const float> signal, int rate,
                                                           const LineCoder& coder) {
    // The filter runs at the original rate; its 3400 Hz edge lies below the 4000 Hz that the
    // line's rate can carry.
    std::vector<float> line = resample(bandPass(signal, rate), rate, kLineRate);
    auto heard = coder(line);
    if (!heard) {
        return heard;
    }
    std::vector<float> out = resample(*heard, kLineRate, rate);
    // The two conversions may round the length by a sample; the call keeps its own.
    out.resize(signal.size(), 0.0f);
    return out;
}

// There must be at least one channel, as the frame count divides by it. If the coder fails, the
// channels before the failing one have already been replaced, so the buffer is then partly
// changed.
std::expected<void, std::string> eachChannel(std::span<float> interleaved, int channels, int rate,
                                             const LineCoder& coder) {
    const auto ch = static_cast<std::size_t>(channels);
    const std::size_t frames = interleaved.size() / ch;
    std::vector<float> one(frames);
    for (std::size_t c = 0; c < ch; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            // With two channels, frame 3 of channel 1 is at index 7.
            one[i] = interleaved[i * ch + c];
        }
        auto heard = throughLine(one, rate, coder);
        if (!heard) {
            return std::unexpected(heard.error());
        }
        for (std::size_t i = 0; i < frames; ++i) {
            // In range because throughLine returns exactly as many samples as it was given.
            interleaved[i * ch + c] = (*heard)[i];
        }
    }
    return {};
}

// The codec is captured by value, so the returned function can outlive this call. Whatever is not
// Ulaw is treated as A-law, so callers must deal with None first, as both below do.
LineCoder g711(LineCodec codec) {
    return [codec](std::span<const float> line) -> std::expected<std::vector<float>, std::string> {
        std::vector<float> out(line.begin(), line.end());
        for (float& s : out) {
            const std::int16_t pcm = toPcm16(s);
            const std::int16_t heard = codec == LineCodec::Ulaw ? ulawDecode(ulawEncode(pcm))
                                                                : alawDecode(alawEncode(pcm));
            // The same scale as in toPcm16, so the level is kept.
            s = static_cast<float>(heard) / 32768.0f;
        }
        return out;
    };
}

}  // namespace

std::vector<float> throughTelephoneLine(std::span<const float> signal, int rate, LineCodec codec) {
    if (codec == LineCodec::None) {
        return {signal.begin(), signal.end()};
    }
    // G.711 cannot fail.
    return *throughLine(signal, rate, g711(codec));
}

void applyTelephoneLine(std::span<float> interleaved, int channels, int rate, LineCodec codec) {
    if (codec == LineCodec::None) {
        return;
    }
    (void)eachChannel(interleaved, channels, rate, g711(codec));
}

// There is no way to skip here as with LineCodec::None: the band limit and both rate conversions
// apply whatever the coder does.
std::expected<void, std::string> applyLineCoder(std::span<float> interleaved, int channels,
                                                int rate, const LineCoder& coder) {
    return eachChannel(interleaved, channels, rate, coder);
}

}  // namespace quorvane::tools
