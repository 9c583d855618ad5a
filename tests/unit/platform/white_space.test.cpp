#include <gtest/gtest.h>

#include <string_view>

#include "platform/white_space.hpp"

namespace quorvane {
namespace {

struct TrimCase {
    std::string_view text;
    std::string_view trimmed;
};

class TrimWhiteSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpace, DropsUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trimWhiteSpace(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimWhiteSpace,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n", ""}, TrimCase{" Esc ", "Esc"},
                      // Full-width space, no-break space, thin space, line separator.
                      TrimCase{"\u3000Esc\u3000", "Esc"}, TrimCase{"\u00A0\u2009Esc\u2028", "Esc"},
                      // Inside the text it stays.
                      TrimCase{"Ctrl\u3000+ A", "Ctrl\u3000+ A"},
                      // Japanese letters share lead bytes with U+3000 and are not space.
                      TrimCase{"\u3000混雑\u3001", "混雑\u3001"},
                      // Malformed bytes are text, not space, and end the trim.
                      TrimCase{"\xE3\x80 A", "\xE3\x80 A"}, TrimCase{"A\x80 ", "A\x80"},
                      TrimCase{"\x80", "\x80"}));

}  // namespace
}  // namespace quorvane
