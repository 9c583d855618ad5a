#pragma once

#include <cstdint>

namespace quorvane::tools {

// ITU-T G.711 companding, the codecs of the digital telephone network: μ-law (North America,
// Japan) and A-law (Europe and most of the rest). Samples are 16-bit linear PCM; the codes are
// the bytes as sent on the line, with the standard's bit inversions applied.
[[nodiscard]] std::uint8_t ulawEncode(std::int16_t sample);
[[nodiscard]] std::int16_t ulawDecode(std::uint8_t code);
[[nodiscard]] std::uint8_t alawEncode(std::int16_t sample);
[[nodiscard]] std::int16_t alawDecode(std::uint8_t code);

}  // namespace quorvane::tools
