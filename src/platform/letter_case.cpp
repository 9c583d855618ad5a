/*
 * Case folding works on single UTF-16 units: the text is converted from UTF-8, each unit is mapped
 * through fixed code-point ranges, and the result is converted back. Both comparisons fold each of
 * their arguments in full first, so callers can pass text in either case.
 */
#include "platform/letter_case.hpp"

#include "platform/utf16.hpp"

namespace quorvane {
namespace {

bool between(char16_t c, char16_t first, char16_t last) {
    return c >= first && c <= last;
}

char16_t lowerUnit(char16_t c) {
    if (c < 0x80) {
        return between(c, u'A', u'Z') ? c + 0x20 : c;
    }
    // 0x00D7 is the multiplication sign in the middle of the capitals; adding 0x20 would turn it
    // into the division sign, 0x00F7.
    if (between(c, 0x00C0, 0x00DE) && c != 0x00D7) {
        return c + 0x20;
    }
    if (between(c, 0x0100, 0x017F)) {
        // Latin Extended-A pairs each capital with the small letter after it; the pairs run on
        // even code points, except for a stretch on odd ones.
        if (c == 0x0130) {
            return u'i';
        }
        if (c == 0x0178) {
            return 0x00FF;
        }
        // On the odd stretches 0x0139 becomes 0x013A. 0x0138, 0x0149 and 0x017F lie in neither set
        // and stay unchanged.
        const bool oddPairs = between(c, 0x0139, 0x0148) || between(c, 0x0179, 0x017E);
        const bool evenPairs =
            between(c, 0x0100, 0x012F) || between(c, 0x0132, 0x0137) || between(c, 0x014A, 0x0177);
        if ((oddPairs && c % 2 == 1) || (evenPairs && c % 2 == 0)) {
            return c + 1;
        }
        return c;
    }
    // 0x03A2 is an unassigned gap among the Greek capitals.
    if (between(c, 0x0391, 0x03A9) && c != 0x03A2) {
        return c + 0x20;
    }
    if (c == 0x0386) {
        return 0x03AC;
    }
    if (between(c, 0x0388, 0x038A)) {
        return c + 0x25;
    }
    if (c == 0x038C) {
        return 0x03CC;
    }
    if (between(c, 0x038E, 0x038F)) {
        return c + 0x3F;
    }
    if (between(c, 0x0400, 0x040F)) {
        return c + 0x50;
    }
    if (between(c, 0x0410, 0x042F)) {
        return c + 0x20;
    }
    if (between(c, 0xFF21, 0xFF3A)) {
        return c + 0x20;
    }
    return c;
}

}  // namespace

std::string lowerCase(std::string_view utf8) {
    std::u16string units = toUtf16(utf8);
    for (char16_t& unit : units) {
        unit = lowerUnit(unit);
    }
    return toUtf8(units);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return lowerCase(a) == lowerCase(b);
}

// An empty part is found in every text, even an empty one.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return lowerCase(text).find(lowerCase(part)) != std::string::npos;
}

}  // namespace quorvane
