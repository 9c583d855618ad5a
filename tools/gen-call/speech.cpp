/*
 * Turns text into a voice clip by running espeak-ng and loading the WAV it writes. Text and sound
 * pass through files in one temporary directory, so the text must be on disk before the program
 * starts, and the WAV is read only once the run has succeeded. The clip's loudness is left as it
 * comes; callers scale it.
 */
#include "gen-call/speech.hpp"

#include <fstream>

#include "gen-call/child_process.hpp"
#include "gen-call/file_clip.hpp"

namespace quorvane::tools {

std::expected<std::vector<float>, std::string> speak(const std::string& text,
                                                     const SpeechStyle& style, int rate) {
    auto dir = TempDir::create();
    if (!dir) {
        return std::unexpected(dir.error());
    }
    const auto textFile = dir->path() / "text.txt";
    const auto wavFile = dir->path() / "voice.wav";
    {
        // The enclosing block closes this file before espeak-ng opens it.
        std::ofstream out(textFile, std::ios::binary);
        out << text;
        if (!out.flush()) {
            return std::unexpected("cannot write " + textFile.string());
        }
    }

    // -b 1: the text file is UTF-8.
    std::vector<std::string> args = {"espeak-ng", "-v", style.voice, "-b", "1"};
    if (style.pitch) {
        args.insert(args.end(), {"-p", std::to_string(*style.pitch)});
    }
    if (style.speed) {
        args.insert(args.end(), {"-s", std::to_string(*style.speed)});
    }
    args.insert(args.end(), {"-w", wavFile.string(), "-f", textFile.string()});
    if (auto ran = runProgram(std::move(args), dir->path() / "stderr.txt"); !ran) {
        return std::unexpected(ran.error());
    }

    auto clip = readClip(wavFile.string(), rate);
    if (!clip) {
        return std::unexpected("espeak-ng wrote no usable audio: " + clip.error());
    }
    return clip;
}

}  // namespace quorvane::tools
