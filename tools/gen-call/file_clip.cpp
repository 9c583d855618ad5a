#include "gen-call/file_clip.hpp"

#include "gen-call/synth.hpp"
#include "sound-file/sound_file.hpp"

namespace quorvane::tools {

std::expected<std::vector<float>, std::string> readClip(const std::string& path, int rate) {
    auto reader = SoundReader::open(path);
    if (!reader) {
        return std::unexpected(reader.error());
    }
    std::vector<float> clip;
    std::vector<float> block(4096);
    while (const std::size_t n = reader->readMono(block)) {
        clip.insert(clip.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (clip.empty()) {
        return std::unexpected("cannot use " + path + ": it holds no samples");
    }
    return resample(clip, reader->rate(), rate);
}

}  // namespace quorvane::tools
