#include "app/engine/phone_number.hpp"

#include <algorithm>

#include "platform/utf16.hpp"
#include "platform/white_space.hpp"

namespace quorvane {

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
    return trimWhiteSpace(text).empty();
}

}  // namespace quorvane
