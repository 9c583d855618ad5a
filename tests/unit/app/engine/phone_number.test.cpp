/*
 * Runs tables of texts through the functions that turn the number field into something to dial.
 * sanitizeNumber reduces one entry to keypad characters, splitNumbers applies the list rules to
 * the whole field and returns its entries or a message for the user, and firstNumberDigits takes
 * the first entry with digits in it, whatever its length. isBlank is checked on its own. The tests
 * share no state, and a failing table row prints its input text.
 */
#include "app/engine/phone_number.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

// The literal with stray bytes is written in pieces because a hex escape swallows all hex digits
// that follow it: \xff directly before a 1 would be read as one longer escape.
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

// An entry keeps its text as typed, trimmed at the ends, beside the digits to dial. Five entries
// are still accepted.
TEST(EngineNumber, SplitsTheFieldIntoNumbersInOrder) {
    const struct {
        std::string text;
        std::vector<DialNumber> numbers;
    } cases[] = {
        {"03-1234-5678", {{"03-1234-5678", "0312345678"}}},
        {" 03 1234 5678\n", {{"03 1234 5678", "0312345678"}}},  // a space is no separator
        {"03-1234-5678\r\n06-1234-5678",
         {{"03-1234-5678", "0312345678"}, {"06-1234-5678", "0612345678"}}},
        {"0312345678、\u3000０６１２３４５６７８",
         {{"0312345678", "0312345678"}, {"０６１２３４５６７８", "0612345678"}}},
        {"111,222，333", {{"111", "111"}, {"222", "222"}, {"333", "333"}}},
        {"111,,\n\n、222,", {{"111", "111"}, {"222", "222"}}},  // empty entries are skipped
        {"111\n222\n333\n444\n555",
         {{"111", "111"}, {"222", "222"}, {"333", "333"}, {"444", "444"}, {"555", "555"}}},
    };
    for (const auto& c : cases) {
        const auto numbers = splitNumbers(c.text);
        // The streamed error() is evaluated only when the assertion fails, so it is not read from
        // a result that holds a value.
        ASSERT_TRUE(numbers.has_value()) << c.text << ": " << numbers.error();
        EXPECT_EQ(*numbers, c.numbers) << c.text;
    }
}

// A lone entry that is too short gets the general prompt; in a longer list the wrong entry is
// quoted, as 22 is here.
TEST(EngineNumber, RefusesAFieldThatHoldsNoUsableList) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "電話番号を入力してください"},
        {" 、\n,", "電話番号を入力してください"},
        {"12", "電話番号を入力してください"},
        {"03-1234-5678、内線", "電話番号「内線」を確認してください"},
        {"111\n22\n333", "電話番号「22」を確認してください"},
        {"1111,2222,3333,4444,5555,6666", "電話番号は 5 件までです（6 件入力されています）"},
    };
    for (const auto& c : cases) {
        const auto numbers = splitNumbers(c.text);
        ASSERT_FALSE(numbers.has_value()) << c.text;
        EXPECT_EQ(numbers.error(), c.error) << c.text;
    }
}

// What a test dial calls: the first entry's digits, with no length rule.
TEST(EngineNumber, TheFirstEntryOfTheFieldHoweverShort) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" 、\n,", ""},
        {"1", "1"},
        {" ， １２\n03-1234-5678", "12"},
        {"03-1234-5678、内線", "0312345678"},
        {"内線、117", "117"},
    };
    for (const auto& [text, digits] : cases) {
        EXPECT_EQ(firstNumberDigits(text), digits) << text;
    }
}

// The ideographic and the no-break space count as white space, while a byte that is not valid
// UTF-8 counts as content.
TEST(EngineNumber, BlankTextIsOnlyWhiteSpace) {
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \t\r\n\u3000\u00a0"));
    EXPECT_FALSE(isBlank(" Esc "));
    EXPECT_FALSE(isBlank("\u3000Ｅ"));
    EXPECT_FALSE(isBlank("\xff"));
}

}  // namespace
}  // namespace quorvane
