/*
 * Loads recorded sounds as mono clips at the call's rate. Both public functions read the whole
 * file through readMonoFile and then resample; readMusic also cuts an excerpt, which may wrap
 * round, and scales it by a gain measured on the entire recording.
 */
#include "gen-call/file_clip.hpp"

#include <cmath>

#include "gen-call/synth.hpp"
#include "sound-file/sound_file.hpp"

namespace quorvane::tools {

namespace {

struct MonoFile {
    std::vector<float> samples;
    int rate;
};

std::expected<MonoFile, std::string> readMonoFile(const std::string& path) {
    auto reader = SoundReader::open(path);
    if (!reader) {
        return std::unexpected(reader.error());
    }
    std::vector<float> clip;
    std::vector<float> block(4096);
    // The last block may be only partly filled, so just the n samples read are appended; 0 ends
    // the loop.
    while (const std::size_t n = reader->readMono(block)) {
        clip.insert(clip.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // An empty clip must fail here, because readMusic takes positions modulo the clip's size.
    if (clip.empty()) {
        return std::unexpected("cannot use " + path + ": it holds no samples");
    }
    return MonoFile{std::move(clip), reader->rate()};
}

}  // namespace

std::expected<std::vector<float>, std::string> readClip(const std::string& path, int rate) {
    auto file = readMonoFile(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    return resample(file->samples, file->rate, rate);
}

std::expected<std::vector<float>, std::string> readMusic(const std::string& path, int rate,
                                                         double offset, double seconds,
                                                         double levelDb) {
    auto file = readMonoFile(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    const std::vector<float>& in = file->samples;
    const auto first = static_cast<std::size_t>(std::llround(offset * file->rate));
    if (first >= in.size()) {
        return std::unexpected("cannot start " + path + " at " + std::to_string(offset) +
                               " s: it lasts " +
                               std::to_string(static_cast<double>(in.size()) / file->rate) + " s");
    }
    // Cut at the file's own rate, with a little to spare for the resampler's edges.
    const std::size_t want = static_cast<std::size_t>(std::llround(seconds * rate));
    // For 8 s at 44100 Hz this is 352800 + 4410 + 1 samples, a tenth of a second extra.
    const auto count =
        static_cast<std::size_t>(std::ceil(seconds * file->rate)) + file->rate / 10 + 1;
    std::vector<float> cut;
    cut.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        cut.push_back(in[(first + i) % in.size()]);
    }
    const double wholeDb = rmsDb(in);
    if (wholeDb < -200.0) {
        return std::unexpected("cannot use " + path + " as music: it is silent");
    }
    // A recording at -26 dB wanted at -20 dB gets 10^(6/20), about 2.0.
    const auto gain = static_cast<float>(std::pow(10.0, (levelDb - wholeDb) / 20.0));
    auto out = resample(cut, file->rate, rate);
    // Trims the spare samples, or pads with silence, to reach the exact length.
    out.resize(want, 0.0f);
    for (float& s : out) {
        s *= gain;
    }
    return out;
}

}  // namespace quorvane::tools
