/*
 * Reads sound files as mono float samples and writes interleaved float samples as WAV, both
 * through libsndfile. SoundReader owns the open file and a scratch buffer: readMono fills the
 * buffer with interleaved frames and mixToMono averages them into the caller's span. Opening and
 * writing report failure as text.
 */
#include "sound-file/sound_file.hpp"

#include <sndfile.h>

#include <utility>

namespace quorvane::tools {

// The closer names the library's struct tag directly; should the library define SNDFILE
// differently, the build stops here.
static_assert(std::is_same_v<SNDFILE, sf_private_tag>);

void SndfileCloser::operator()(sf_private_tag* file) const {
    sf_close(file);
}

SoundReader::SoundReader(SndfileHandle file, int rate, int channels, long long frames)
    : file_(std::move(file)), rate_(rate), channels_(channels), frames_(frames) {}

std::expected<SoundReader, std::string> SoundReader::open(const std::string& path) {
    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        // Without a handle the library is asked for its last general error, which is the one from
        // opening.
        return std::unexpected("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    // Later code divides by the channel count and callers divide by the rate, so neither may be
    // zero.
    if (info.channels < 1 || info.samplerate < 1) {
        return std::unexpected("cannot read " + path + ": no audio in it");
    }
    // Integer formats come back scaled to ±1.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return SoundReader(std::move(file), info.samplerate, info.channels, info.frames);
}

std::size_t SoundReader::readMono(std::span<float> mono) {
    // 400 mono samples from a stereo file need 800 floats. The buffer is kept between calls, so
    // equal blocks do not allocate again.
    interleaved_.resize(mono.size() * static_cast<std::size_t>(channels_));
    const sf_count_t got =
        sf_readf_float(file_.get(), interleaved_.data(), static_cast<sf_count_t>(mono.size()));
    // An error ends the reading just as the end of the file does.
    if (got <= 0) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(got);
    // After a short read only the first n frames are new; the rest of `mono` is left untouched.
    mixToMono(std::span(interleaved_).first(n * static_cast<std::size_t>(channels_)), channels_,
              mono.first(n));
    return n;
}

// `interleaved` has to hold at least mono.size() × channels samples. A stereo frame of 0.5 and
// -0.1 gives 0.2, and averaging keeps input within ±1 in that range.
void mixToMono(std::span<const float> interleaved, int channels, std::span<float> mono) {
    const auto ch = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < ch; ++c) {
            sum += interleaved[i * ch + c];
        }
        mono[i] = sum / static_cast<float>(channels);
    }
}

std::expected<void, std::string> writeWav(const std::string& path,
                                          std::span<const float> interleaved, int rate,
                                          int channels, SampleFormat format) {
    int subtype = SF_FORMAT_PCM_16;
    switch (format) {
        case SampleFormat::Pcm16:
            subtype = SF_FORMAT_PCM_16;
            break;
        case SampleFormat::Pcm24:
            subtype = SF_FORMAT_PCM_24;
            break;
        case SampleFormat::Pcm32:
            subtype = SF_FORMAT_PCM_32;
            break;
        case SampleFormat::Float:
            subtype = SF_FORMAT_FLOAT;
            break;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    // Checked before opening, since opening for writing would already create or empty the file.
    if (!sf_format_check(&info)) {
        return std::unexpected("cannot write " + path + ": unsupported WAV format");
    }
    SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        return std::unexpected("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    // Without clipping an overloaded float sample would wrap round to the opposite sign.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Counts whole frames: 801 samples in two channels give 400, and the odd one is not written.
    const auto frames =
        static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    if (sf_writef_float(file.get(), interleaved.data(), frames) != frames) {
        return std::unexpected("cannot write " + path + ": " + sf_strerror(file.get()));
    }
    // Closed by hand because the handle's closer drops the result; release() keeps it from closing
    // the file a second time.
    if (sf_close(file.release()) != 0) {
        return std::unexpected("cannot write " + path + ": closing the file failed");
    }
    return {};
}

}  // namespace quorvane::tools
