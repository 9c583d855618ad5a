#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvane::tools {

// What the call goes through on its way from the far end: nothing (the generator's clean
// signal), or a digital telephone line with its G.711 codec.
enum class LineCodec { None, Ulaw, Alaw };

// A telephone line's effect on one mono signal at `rate`: band-pass 300–3400 Hz (the voice band
// the network carries), down to 8000 Hz, G.711 encode and decode with `codec`, back up to
// `rate`. The result has the length of the input. LineCodec::None returns the input unchanged.
[[nodiscard]] std::vector<float> throughTelephoneLine(std::span<const float> signal, int rate,
                                                      LineCodec codec);

// The same applied to each channel of interleaved frames, in place.
void applyTelephoneLine(std::span<float> interleaved, int channels, int rate, LineCodec codec);

// What a line does to its 8000 Hz voice band on the way: a codec's encoding and decoding.
using LineCoder =
    std::function<std::expected<std::vector<float>, std::string>(std::span<const float>)>;

// A telephone line as above with `coder` in place of G.711, applied to each channel of
// interleaved frames in place. Fails when the coder does.
[[nodiscard]] std::expected<void, std::string> applyLineCoder(std::span<float> interleaved,
                                                              int channels, int rate,
                                                              const LineCoder& coder);

}  // namespace quorvane::tools
