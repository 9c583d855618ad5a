/*
 * Trims white space from both ends of UTF-8 text by decoding one code point at a time, since a
 * character such as U+3000 takes several bytes. trimWhiteSpace cuts from the front, then from the
 * back, and stops at either end at a code point that isWhiteSpace rejects or that does not decode.
 * The result is a view into the caller's text, which must outlive it.
 */
#include "platform/white_space.hpp"

#include <cstddef>
#include <optional>

namespace quorvane {
namespace {

struct CodePoint {
    char32_t value;
    std::size_t length;
};

// The code point that `text` starts with; nothing for a malformed sequence.
std::optional<CodePoint> firstCodePoint(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte without a size check, so callers must pass text that is not empty.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: for U+3000, bytes E3 80 80, the value goes 0x3,
        // 0xC0, 0x3000.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return CodePoint{value, length};
}

}  // namespace

bool isWhiteSpace(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimWhiteSpace(std::string_view utf8) {
    while (!utf8.empty()) {
        const auto first = firstCodePoint(utf8);
        if (!first || !isWhiteSpace(first->value)) {
            break;
        }
        utf8.remove_prefix(first->length);
    }
    while (!utf8.empty()) {
        // The last code point starts at the last byte that is not a continuation byte.
        std::size_t start = utf8.size() - 1;
        // Steps back over three bytes at most, the longest tail a four-byte sequence can have.
        while (start > 0 && utf8.size() - start < 4 &&
               (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto last = firstCodePoint(utf8.substr(start));
        // The decoded length must reach the exact end. In a space followed by a stray 0x80, the
        // space decodes with length 1, and without this check the cut would take off the stray
        // byte.
        if (!last || start + last->length != utf8.size() || !isWhiteSpace(last->value)) {
            break;
        }
        utf8.remove_suffix(last->length);
    }
    return utf8;
}

}  // namespace quorvane
