#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane::tools {

// Japanese exchange tones, all at 400 Hz.
constexpr double kToneHz = 400.0;
constexpr double kRingModulationHz = 16.0;

// Mono signals at `rate`, with tones at an RMS of `levelDb` dBFS while they sound.
std::vector<float> busyTone(int cycles, int rate, double levelDb);
std::vector<float> ringTone(int cycles, int rate, double levelDb);
std::vector<float> steadyTone(double seconds, int rate, double levelDb);
std::vector<float> silence(double seconds, int rate);

// Scales a voice clip so that its spoken parts have an RMS of `levelDb` dBFS. The spoken parts
// are its 20 ms blocks within 40 dB of the loudest block, so that pauses do not lower the
// measure. A clip of pure silence is left as it is.
void scaleVoice(std::span<float> clip, int rate, double levelDb);

// Band-limited sample-rate conversion (libsoxr, high quality). The result has
// ⌊size × toRate / fromRate⌋ samples.
std::vector<float> resample(std::span<const float> in, int fromRate, int toRate);

// Copies the mono signal into every channel and adds independent white noise of RMS `noiseDb`
// dBFS to each when given.
std::vector<float> toChannels(std::span<const float> mono, int channels,
                              std::optional<double> noiseDb, std::uint32_t seed);

double rmsDb(std::span<const float> samples);

}  // namespace quorvane::tools
