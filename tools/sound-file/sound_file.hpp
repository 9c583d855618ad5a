#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;

namespace quorvane::tools {

struct SndfileCloser {
    void operator()(sf_private_tag* file) const;
};
using SndfileHandle = std::unique_ptr<sf_private_tag, SndfileCloser>;

// Reads any format libsndfile knows, as 32-bit float samples.
class SoundReader {
  public:
    [[nodiscard]] static std::expected<SoundReader, std::string> open(const std::string& path);

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    long long frames() const { return frames_; }

    // Reads up to `mono.size()` frames, each the average of its channels, and returns how many
    // were read; 0 at the end of the file.
    [[nodiscard]] std::size_t readMono(std::span<float> mono);

  private:
    SoundReader(SndfileHandle file, int rate, int channels, long long frames);

    SndfileHandle file_;
    int rate_;
    int channels_;
    long long frames_;
    std::vector<float> interleaved_;
};

enum class SampleFormat { Pcm16, Pcm24, Pcm32, Float };

// Writes a WAV file. Samples are interleaved by frame; values beyond ±1 are clipped when the
// format is an integer one.
[[nodiscard]] std::expected<void, std::string> writeWav(const std::string& path,
                                                        std::span<const float> interleaved,
                                                        int rate, int channels,
                                                        SampleFormat format);

// The average of the channels of every frame: the sum over channels divided by their number.
void mixToMono(std::span<const float> interleaved, int channels, std::span<float> mono);

}  // namespace quorvane::tools
