#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::tools {

// The speech codec of a mobile network between the far end and the phone: AMR-NB at one of its
// eight bit rates, or GSM full rate. The radio link loses a frame now and then; the decoder then
// has to make up its 20 ms.
enum class MobileCodec { AmrNb, GsmFullRate };

struct MobileLink {
    MobileCodec codec = MobileCodec::AmrNb;
    int amrMode = 7;  // 0 … 7: 4.75, 5.15, 5.9, 6.7, 7.4, 7.95, 10.2, 12.2 kbit/s
    double lossPercent = 0.0;
    std::uint32_t seed = 1;
};

// "amr-nb:12.2" (any of AMR-NB's eight rates in kbit/s) or "gsm"; nothing else.
[[nodiscard]] std::expected<MobileLink, std::string> parseMobileCodec(std::string_view text);

// Which of `frames` frames the radio link loses: each independently with `percent` % chance,
// the same ones for the same seed.
[[nodiscard]] std::vector<bool> lostFrames(std::size_t frames, double percent, std::uint32_t seed);

// Replaces the frames `lost` flags in an AMR-NB file (the "#!AMR\n" storage format) by "no data"
// frames, which the decoder conceals from the frames before. (sox's reader ignores the quality
// bit of a damaged frame.) Returns how many were replaced; fails on anything that is not such a
// file.
[[nodiscard]] std::expected<std::size_t, std::string> markAmrFramesLost(
    std::vector<unsigned char>& file, const std::vector<bool>& lost);

// GSM full rate has no damaged-frame input: a lost frame is replaced by the last good one, as
// the codec's substitution rules do first, and frames lost after that one are muted (their
// indices are returned, for the caller to silence once decoded). `file` is raw 33-byte frames.
[[nodiscard]] std::expected<std::vector<std::size_t>, std::string> substituteGsmFrames(
    std::vector<unsigned char>& file, const std::vector<bool>& lost);

// Encodes and decodes `line` (mono, 8000 Hz, the voice band) with the codec through sox, losing
// frames as `link` says. The result has the length of the input.
[[nodiscard]] std::expected<std::vector<float>, std::string> throughMobileCodec(
    std::span<const float> line, const MobileLink& link);

}  // namespace quorvane::tools
