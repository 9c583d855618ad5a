#include "app/engine/phone_number.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(EngineNumber, KeepsWhatAKeypadCanSend) {
    const struct {
        std::string text;
        std::string number;
    } cases[] = {
        {"1-2-3", "123"},
        {"(1) 2 3", "123"},
        {"１２３", "123"},
        {"+81 (90) 1234-5678", "+819012345678"},
        {"*31#0120", "*31#0120"},
        {"＋８１　９０", "8190"},  // the full-width plus and space are not keypad characters
        {"abc", ""},
        {"", ""},
        {"0\xff"
         "1\xe3\x80"
         "2\xef\xbc",
         "012"},           // stray and cut-off UTF-8 bytes
        {"\xc0\xb1", ""},  // an overlong "1" is no digit
        {"０-９", "09"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeNumber(c.text), c.number) << c.text;
    }
}

TEST(EngineNumber, BlankTextIsOnlyWhiteSpace) {
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \t\r\n\u3000\u00a0"));
    EXPECT_FALSE(isBlank(" Esc "));
    EXPECT_FALSE(isBlank("\u3000Ｅ"));
    EXPECT_FALSE(isBlank("\xff"));
}

}  // namespace
}  // namespace quorvane
