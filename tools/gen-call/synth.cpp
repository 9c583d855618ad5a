/*
 * Makes the tones and silences of a call as mono float samples, and holds the level, rate and
 * channel conversions that the other stages share. Levels are in dB relative to an amplitude of
 * 1.0 and refer to RMS, so each generator works out the peak that its waveform needs. The tone
 * functions append bursts and pauses to one growing vector. Voice scaling changes its clip in
 * place, while resampling and channel spreading return new vectors.
 */
#include "gen-call/synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#include <soxr.h>

namespace quorvane::tools {

namespace {

constexpr double kBusyOnSec = 0.5;
constexpr double kBusyOffSec = 0.5;
constexpr double kRingOnSec = 1.0;
constexpr double kRingOffSec = 2.0;

// Rounds to the nearest sample: 0.5 s at 11025 Hz gives 5513. The time must not be negative, as
// the result is unsigned.
std::size_t samplesFor(double seconds, int rate) {
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

// Gives an amplitude factor, not a power, hence the 20: -20 dB is 0.1.
double amplitudeOf(double db) {
    return std::pow(10.0, db / 20.0);
}

// A sine's RMS is its peak over √2.
void appendSine(std::vector<float>& out, double seconds, int rate, double levelDb) {
    // At -20 dB the RMS is 0.1 and the peak about 0.141.
    const double peak = amplitudeOf(levelDb) * std::numbers::sqrt2;
    const std::size_t n = samplesFor(seconds, rate);
    for (std::size_t i = 0; i < n; ++i) {
        // Time starts at zero for each burst, so each begins at a zero crossing. A 0.5 s busy
        // burst holds 200 whole periods and so ends near zero as well.
        const double t = static_cast<double>(i) / rate;
        out.push_back(static_cast<float>(peak * std::sin(2.0 * std::numbers::pi * kToneHz * t)));
    }
}

// Full-depth modulation: (1 + sin m)/2 × sin c. The mean square of that product is 3/16, so the
// peak is scaled by √(16/3) to reach the wanted RMS.
void appendRingBurst(std::vector<float>& out, double seconds, int rate, double levelDb) {
    const double peak = amplitudeOf(levelDb) * std::sqrt(16.0 / 3.0);
    const std::size_t n = samplesFor(seconds, rate);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Swings between 0 and 1. A 1 s burst holds 16 whole swings, so the RMS worked out for a
        // full period holds for the burst.
        const double envelope =
            0.5 * (1.0 + std::sin(2.0 * std::numbers::pi * kRingModulationHz * t));
        out.push_back(
            static_cast<float>(peak * envelope * std::sin(2.0 * std::numbers::pi * kToneHz * t)));
    }
}

void appendSilence(std::vector<float>& out, double seconds, int rate) {
    out.resize(out.size() + samplesFor(seconds, rate), 0.0f);
}

}  // namespace

// Each cycle ends with its pause, so the result lasts cycles × 1 s. Zero cycles give an empty
// signal.
std::vector<float> busyTone(int cycles, int rate, double levelDb) {
    std::vector<float> out;
    for (int c = 0; c < cycles; ++c) {
        appendSine(out, kBusyOnSec, rate, levelDb);
        appendSilence(out, kBusyOffSec, rate);
    }
    return out;
}

std::vector<float> ringTone(int cycles, int rate, double levelDb) {
    std::vector<float> out;
    for (int c = 0; c < cycles; ++c) {
        appendRingBurst(out, kRingOnSec, rate, levelDb);
        appendSilence(out, kRingOffSec, rate);
    }
    return out;
}

std::vector<float> steadyTone(double seconds, int rate, double levelDb) {
    std::vector<float> out;
    appendSine(out, seconds, rate, levelDb);
    return out;
}

std::vector<float> silence(double seconds, int rate) {
    std::vector<float> out;
    appendSilence(out, seconds, rate);
    return out;
}

double rmsDb(std::span<const float> samples) {
    double sum = 0.0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    const double rms = samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
    // The tiny offset keeps the logarithm finite: silence or an empty span reads as -240 dB.
    return 20.0 * std::log10(1e-12 + rms);
}

void scaleVoice(std::span<float> clip, int rate, double levelDb) {
    // A fiftieth of a second, 960 samples at 48000 Hz. At least 1, or the loop below would not
    // advance for rates under 50.
    const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(rate) / 50);
    std::vector<double> blockPower;
    for (std::size_t start = 0; start < clip.size(); start += block) {
        const auto part = clip.subspan(start, std::min(block, clip.size() - start));
        double sum = 0.0;
        for (const float s : part) {
            sum += static_cast<double>(s) * s;
        }
        // Divides by the real length, as the last block may be short; it is not empty, since start
        // lies inside the clip.
        blockPower.push_back(sum / static_cast<double>(part.size()));
    }
    const double loudest =
        blockPower.empty() ? 0.0 : *std::max_element(blockPower.begin(), blockPower.end());
    // Covers an empty clip as well as a silent one, and avoids a division by zero in the gain.
    if (loudest <= 0.0) {
        return;
    }
    // These are powers, so 40 dB is a factor of 10000 rather than 100.
    const double gate = loudest * 1e-4;  // 40 dB below the loudest block
    double sum = 0.0;
    std::size_t count = 0;
    for (const double p : blockPower) {
        // The loudest block passes its own gate, so count is at least 1.
        if (p >= gate) {
            sum += p;
            ++count;
        }
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    // A measured RMS of 0.05 and a level of -20 dB give a gain of 2. It applies to the whole clip,
    // pauses included.
    const double gain = amplitudeOf(levelDb) / rms;
    for (float& s : clip) {
        s = static_cast<float>(s * gain);
    }
}

std::vector<float> resample(std::span<const float> in, int fromRate, int toRate) {
    if (fromRate == toRate || in.empty()) {
        return {in.begin(), in.end()};
    }
    // The cast rounds down: 100 samples from 48000 to 8000 Hz become 16.
    const auto outCount = static_cast<std::size_t>(static_cast<double>(in.size()) * toRate /
                                                   fromRate);
    std::vector<float> out(outCount, 0.0F);
    // libsoxr's high quality: pass band to 91 % of the lower Nyquist frequency, stop band
    // 100 dB down at it, so nothing above the new Nyquist frequency folds back.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t done = 0;
    // The whole signal goes through as one channel in one call, so no filter state carries over
    // between calls.
    const soxr_error_t error = soxr_oneshot(fromRate, toRate, 1, in.data(), in.size(), nullptr,
                                            out.data(), out.size(), &done, &io, &quality, nullptr);
    if (error != nullptr) {
        // This failure is thrown, not returned as an error value.
        throw std::runtime_error(std::string("resampling failed: ") + error);
    }
    out.resize(done);
    // The call keeps its length when the filter's tail rounds a sample away.
    out.resize(outCount, 0.0F);
    return out;
}

std::vector<float> toChannels(std::span<const float> mono, int channels,
                              std::optional<double> noiseDb, std::uint32_t seed) {
    const auto ch = static_cast<std::size_t>(channels);
    std::vector<float> out(mono.size() * ch);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        for (std::size_t c = 0; c < ch; ++c) {
            out[i * ch + c] = mono[i];
        }
    }
    if (noiseDb) {
        std::mt19937 random(seed);
        std::normal_distribution<double> gauss(0.0, amplitudeOf(*noiseDb));
        // Each interleaved sample gets its own draw, which makes the channels' noise independent.
        // With a mean of zero, the deviation is the RMS. The same seed repeats the same noise.
        for (float& s : out) {
            s = static_cast<float>(s + gauss(random));
        }
    }
    return out;
}

}  // namespace quorvane::tools
