/*
 * Sends a mono signal through a speech codec by running sox twice, once to encode it to a file and
 * once to decode that file, and damages the coded bytes in between. The losses are drawn first as
 * one flag per 20 ms frame. AMR-NB frames are then swapped for "no data" frames, while GSM frames
 * are overwritten with an earlier one or silenced after decoding. The order is fixed, because each
 * stage reads the file that the one before it wrote.
 */
#include "gen-call/mobile_codec.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "gen-call/child_process.hpp"
#include "gen-call/file_clip.hpp"
#include "sound-file/sound_file.hpp"

namespace quorvane::tools {

namespace {

namespace fs = std::filesystem;

// The input is labelled with this rate, not converted to it, so callers must resample first.
constexpr int kLineRate = 8000;
constexpr std::size_t kFrameSamples = 160;  // 20 ms at 8000 Hz, both codecs
constexpr std::string_view kAmrMagic = "#!AMR\n";
// A rate's position is its mode number, so the order must not change: "10.2" is mode 6.
constexpr std::array<std::string_view, 8> kAmrRates = {"4.75", "5.15", "5.9", "6.7",
                                                       "7.4",  "7.95", "10.2", "12.2"};
// Speech bytes after the one-byte frame header, by frame type: the eight modes, then comfort
// noise (SID) and three types no encoder here writes; 15 is "no data".
constexpr std::array<int, 16> kAmrFrameBytes = {12, 13, 15, 17, 19, 20, 26, 31,
                                                5,  -1, -1, -1, -1, -1, -1, 0};
// Frame type 15 in bits 3 to 6, where markAmrFramesLost looks for it, with the quality bit set:
// 0x7C.
constexpr unsigned char kAmrNoData = (15 << 3) | 0x04;
constexpr std::size_t kGsmFrameBytes = 33;

// An empty file is no error here and gives an empty vector. Later the AMR-NB path rejects that for
// its missing magic, while the GSM path takes it as zero frames.
std::expected<std::vector<unsigned char>, std::string> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + path.string());
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::expected<void, std::string> writeBytes(const fs::path& path,
                                            const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The flush pushes out buffered bytes, so a full disk shows here; a failed open does too, as
    // the stream is already in a failed state.
    if (!out.flush()) {
        return std::unexpected("cannot write " + path.string());
    }
    return {};
}

}  // namespace

// Sets the codec and mode only; loss and seed keep their defaults. The rate is matched as text, so
// "amr-nb:7.4" gives mode 4 but "amr-nb:7.40" is refused.
std::expected<MobileLink, std::string> parseMobileCodec(std::string_view text) {
    MobileLink link;
    if (text == "gsm") {
        link.codec = MobileCodec::GsmFullRate;
        return link;
    }
    constexpr std::string_view prefix = "amr-nb:";
    if (text.starts_with(prefix)) {
        const auto rate = std::ranges::find(kAmrRates, text.substr(prefix.size()));
        if (rate != kAmrRates.end()) {
            link.amrMode = static_cast<int>(rate - kAmrRates.begin());
            return link;
        }
    }
    return std::unexpected(std::string("not a mobile codec"));
}

std::vector<bool> lostFrames(std::size_t frames, double percent, std::uint32_t seed) {
    std::vector<bool> lost(frames, false);
    if (percent <= 0.0) {
        return lost;
    }
    // A generator of its own, apart from the noise's, so that losses do not move the noise.
    std::mt19937 random(seed ^ 0x9e3779b9U);
    // The distribution needs a probability from 0 to 1, hence the cap: 150 % counts as certain
    // loss.
    std::bernoulli_distribution drop(std::min(percent, 100.0) / 100.0);
    for (std::size_t i = 0; i < frames; ++i) {
        // One draw per frame, in order, so a longer call begins with the same losses as a shorter
        // one with the same seed and percentage.
        lost[i] = drop(random);
    }
    return lost;
}

// Frames differ in size, so the file has to be walked header by header. The result is built in a
// copy and moved into file at the end, which leaves file unchanged on failure.
std::expected<std::size_t, std::string> markAmrFramesLost(std::vector<unsigned char>& file,
                                                          const std::vector<bool>& lost) {
    if (file.size() < kAmrMagic.size() ||
        !std::equal(kAmrMagic.begin(), kAmrMagic.end(), file.begin())) {
        return std::unexpected(std::string("not an AMR-NB file"));
    }
    std::vector<unsigned char> out(file.begin(), file.begin() + kAmrMagic.size());
    std::size_t at = kAmrMagic.size();
    std::size_t frame = 0;
    std::size_t marked = 0;
    while (at < file.size()) {
        // A header byte of 0x3C holds type 7, which has 31 speech bytes, so the next frame starts
        // 32 bytes on.
        const int type = (file[at] >> 3) & 0x0F;
        const int bytes = kAmrFrameBytes[static_cast<std::size_t>(type)];
        // The negative size must be caught before it is used: cast to size_t, -1 would wrap, next
        // would equal at and the loop would stand still. The second test stops a cut-off last
        // frame from being read past the end.
        if (bytes < 0 || at + 1 + static_cast<std::size_t>(bytes) > file.size()) {
            return std::unexpected("AMR-NB frame " + std::to_string(frame) + " is damaged");
        }
        const auto next = at + 1 + static_cast<std::size_t>(bytes);
        // Frames beyond the end of lost count as received.
        if (frame < lost.size() && lost[frame]) {
            out.push_back(kAmrNoData);
            ++marked;
        } else {
            out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(next));
        }
        at = next;
        ++frame;
    }
    file = std::move(out);
    return marked;
}

// Works in place. If frames 0, 2 and 3 of five are lost, frame 0 is muted for want of a good one
// before it, frame 2 becomes a copy of frame 1, and frame 3 is muted, so {0, 3} is returned.
std::expected<std::vector<std::size_t>, std::string> substituteGsmFrames(
    std::vector<unsigned char>& file, const std::vector<bool>& lost) {
    if (file.size() % kGsmFrameBytes != 0) {
        return std::unexpected(std::string("not a whole number of GSM frames"));
    }
    const std::size_t frames = file.size() / kGsmFrameBytes;
    std::vector<std::size_t> muted;
    std::optional<std::size_t> lastGood;
    bool substituted = false;  // the frame before was lost and replaced
    for (std::size_t f = 0; f < frames; ++f) {
        if (f >= lost.size() || !lost[f]) {
            lastGood = f;
            // A good frame ends the gap, so the next loss may be substituted again.
            substituted = false;
            continue;
        }
        if (lastGood && !substituted) {
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(*lastGood * kGsmFrameBytes),
                        kGsmFrameBytes,
                        file.begin() + static_cast<std::ptrdiff_t>(f * kGsmFrameBytes));
            substituted = true;
        } else {
            muted.push_back(f);
        }
    }
    return muted;
}

std::expected<std::vector<float>, std::string> throughMobileCodec(std::span<const float> line,
                                                                  const MobileLink& link) {
    auto dir = TempDir::create();
    if (!dir) {
        return std::unexpected(dir.error());
    }
    const fs::path in = dir->path() / "line.wav";
    const fs::path coded = dir->path() / (link.codec == MobileCodec::AmrNb ? "coded.amr" : "coded.gsm");
    const fs::path out = dir->path() / "heard.wav";
    const fs::path err = dir->path() / "stderr.txt";
    if (auto written = writeWav(in.string(), line, kLineRate, 1, SampleFormat::Pcm16); !written) {
        return std::unexpected(written.error());
    }
    // -D: no dither, so that the same call comes out the same.
    std::vector<std::string> encode = {"sox", "-D", "-V1", in.string()};
    std::vector<std::string> decode = {"sox", "-D", "-V1"};
    if (link.codec == MobileCodec::AmrNb) {
        encode.insert(encode.end(), {"-t", "amr-nb", "-C", std::to_string(link.amrMode)});
        decode.insert(decode.end(), {"-t", "amr-nb"});
    } else {
        encode.insert(encode.end(), {"-t", "gsm"});
        // Raw GSM frames carry no header, so sox must be told the rate and the channel count.
        decode.insert(decode.end(), {"-t", "gsm", "-r", "8000", "-c", "1"});
    }
    encode.push_back(coded.string());
    decode.insert(decode.end(), {coded.string(), "-t", "wav", "-e", "signed-integer", "-b", "16",
                                 out.string()});
    if (auto ran = runProgram(std::move(encode), err); !ran) {
        return std::unexpected(ran.error());
    }

    auto bytes = readBytes(coded);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    // Rounds up, so that a partial last frame has a flag too: 401 samples make 3 frames.
    const std::vector<bool> lost =
        lostFrames((line.size() + kFrameSamples - 1) / kFrameSamples, link.lossPercent, link.seed);
    std::vector<std::size_t> muted;
    if (link.codec == MobileCodec::AmrNb) {
        if (auto marked = markAmrFramesLost(*bytes, lost); !marked) {
            return std::unexpected(marked.error());
        }
    } else {
        auto substituted = substituteGsmFrames(*bytes, lost);
        if (!substituted) {
            return std::unexpected(substituted.error());
        }
        muted = std::move(*substituted);
    }
    // Overwrites the encoder's file, which the decoder reads next.
    if (auto written = writeBytes(coded, *bytes); !written) {
        return std::unexpected(written.error());
    }
    if (auto ran = runProgram(std::move(decode), err); !ran) {
        return std::unexpected(ran.error());
    }

    auto heard = readClip(out.string(), kLineRate);
    if (!heard) {
        return std::unexpected("sox decoded no usable audio: " + heard.error());
    }
    // The codec works in whole frames, so its output is trimmed or padded to the input's length.
    heard->resize(line.size(), 0.0F);
    for (const std::size_t f : muted) {
        // Both ends are clamped because the last frame may be partial: with 401 samples, frame 2
        // covers 320 to 401. For AMR-NB the list is empty.
        const std::size_t from = std::min(f * kFrameSamples, heard->size());
        const std::size_t to = std::min(from + kFrameSamples, heard->size());
        std::fill(heard->begin() + static_cast<std::ptrdiff_t>(from),
                  heard->begin() + static_cast<std::ptrdiff_t>(to), 0.0F);
    }
    return heard;
}

}  // namespace quorvane::tools
