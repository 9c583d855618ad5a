/*
 * Filters the text byte by byte in one pass, without decoding it.
 */
#include "app/phone_number.hpp"

namespace quorvane {

std::string sanitizeNumber(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#') {
            out += static_cast<char>(c);
            continue;
        }
        // Full-width digits U+FF10–U+FF19 are EF BC 90–99 in UTF-8.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC) {
            // EF BC 93 gives 0x93 - 0x90 = 3, hence "3". Other sequences are not skipped whole:
            // their remaining bytes are outside ASCII and drop out in the next rounds.
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0x90 && last <= 0x99) {
                out += static_cast<char>('0' + (last - 0x90));
                i += 2;
            }
        }
    }
    return out;
}

}  // namespace quorvane
