/*
 * Checks conversion between UTF-8 and UTF-16 and the case-insensitive comparisons. Malformed input
 * is expected to yield U+FFFD in place of the bad part, not an error.
 */
#include <gtest/gtest.h>

#include "platform/letter_case.hpp"
#include "platform/utf16.hpp"

namespace quorvane {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    const std::string text = "A\u00e9\u30b9\u30de\U0001F4DE";
    const std::u16string units = toUtf16(text);
    // The last character lies outside the basic plane and takes two units, so five characters
    // become six units.
    EXPECT_EQ(units, (std::u16string{u'A', 0x00E9, 0x30B9, 0x30DE, 0xD83D, 0xDCDE}));
    EXPECT_EQ(toUtf8(units), text);
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    // A stray continuation byte, a truncated sequence, an over-long "/" and an encoded surrogate.
    EXPECT_EQ(toUtf16("a\x80"
                      "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    // A cut three-byte sequence gives one replacement for each of its two bytes, not one for the
    // whole.
    EXPECT_EQ(toUtf16("\xE3\x82"), (std::u16string{0xFFFD, 0xFFFD}));
    EXPECT_EQ(toUtf16("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
    // Lone surrogates from the system.
    EXPECT_EQ(toUtf8(std::u16string{0xD83D, u'x'}), "\uFFFDx");
    EXPECT_EQ(toUtf8(std::u16string{0xDCDE}), "\uFFFD");
}

TEST(LetterCase, FoldsTheCasedScriptsAndLeavesJapaneseAlone) {
    EXPECT_EQ(lowerCase("PhoneExperienceHost.EXE"), "phoneexperiencehost.exe");
    EXPECT_EQ(lowerCase("ÉCOLE ŁÓDŹ ΑΘΉΝΑ МОСКВА Ёж"), "école łódź αθήνα москва ёж");
    EXPECT_EQ(lowerCase("ＰＨＯＮＥ スマートフォン連携"), "ｐｈｏｎｅ スマートフォン連携");
    // These signs lie 0x20 apart, as Latin-1 letter pairs do, so folding the whole range by adding
    // 0x20 would turn × into ÷.
    EXPECT_EQ(lowerCase("×÷"), "×÷");
    EXPECT_TRUE(equalsIgnoringCase("phoneexperiencehost.exe", "PhoneExperienceHost.exe"));
    EXPECT_FALSE(equalsIgnoringCase("PhoneExperienceHost.exe", "PhoneExperienceHost"));
    EXPECT_TRUE(containsIgnoringCase("Phone Link - 通話", "LINK"));
}

}  // namespace
}  // namespace quorvane
