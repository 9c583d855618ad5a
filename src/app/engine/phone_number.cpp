#include "app/engine/phone_number.hpp"

#include <algorithm>

#include "platform/utf16.hpp"

namespace quorvane {
namespace {

// The white space of Unicode that stands in the basic plane, as a trim of user input knows it.
bool isWhiteSpace(char16_t c) {
    switch (c) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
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

}  // namespace

std::string sanitizeNumber(std::string_view text) {
    // Invalid UTF-8 arrives as U+FFFD, which is dropped like any other character.
    std::string number;
    for (const char16_t c : toUtf16(text)) {
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'*' || c == u'#') {
            number += static_cast<char>(c);
        } else if (c >= 0xFF10 && c <= 0xFF19) {  // full-width ０–９
            number += static_cast<char>('0' + (c - 0xFF10));
        }
    }
    return number;
}

bool isBlank(std::string_view text) {
    return std::ranges::all_of(toUtf16(text), isWhiteSpace);
}

}  // namespace quorvane
