/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Towards UTF-16, a strict
 * decoder yields valid code points or U+FFFD, and those above U+FFFF are split into surrogate
 * pairs. Towards UTF-8, pairs are joined first and lone surrogates replaced, so the encoder is
 * never given a surrogate. Neither direction fails; bad input shows up as replacement characters.
 */
#include "platform/utf16.hpp"

#include <cstdint>

namespace quorvane {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    // Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
    return (byte & 0xC0) == 0x80;
}

// Decodes one code point at `pos` and advances past it; a malformed sequence yields U+FFFD and
// advances by one byte so that the following valid text survives.
char32_t decodeOne(std::string_view s, std::size_t& pos) {
    // char may be signed, so without the cast bytes from 0x80 up could compare as negative. The
    // caller must keep `pos` inside the text.
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this length. It exposes overlong forms: C0 80 decodes to 0,
    // below 0x80, and is refused.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte without a lead, or a byte from 0xF8 up.
        ++pos;
        return replacement;
    }
    // The text ends inside the sequence; checked first so that the loop below never reads past the
    // end.
    if (pos + length > s.size()) {
        ++pos;
        return replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(s[pos + i]);
        if (!isContinuation(byte)) {
            ++pos;
            return replacement;
        }
        // Each byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    // Surrogates are not characters of their own, and letting one through would put a lone
    // surrogate into the UTF-16.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return replacement;
    }
    pos += length;
    return value;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, as no UTF-8 sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = decodeOne(utf8, pos);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
            const char32_t v = c - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    // Only a first guess: one unit can need up to three bytes, and the string then grows.
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // The length test comes before the look at the next unit, so a high surrogate at the very
        // end counts as lone.
        if (isHighSurrogate(unit) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) +
                                (char32_t{utf16[i + 1]} - 0xDC00));
            // The low half was used up together with the high one.
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace quorvane
