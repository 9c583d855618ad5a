/*
 * Turns the free text of the number field into strings that can be dialled. numberEntries cuts the
 * text into trimmed entries and sanitizeNumber reduces one entry to keypad characters;
 * splitNumbers and firstNumberDigits both apply them in that order, the first refusing unusable
 * entries and the second passing over them. No state is kept. The entries are views into the
 * caller's text, so that text must outlive them.
 */
#include "app/engine/phone_number.hpp"

#include <algorithm>
#include <string>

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

namespace {

// The entries of the number field, trimmed, blank ones skipped.
std::vector<std::string_view> numberEntries(std::string_view text) {
    // The Japanese separators take several bytes in UTF-8, so they are searched as strings and not
    // as single characters.
    static constexpr std::string_view separators[] = {"\n", "\r", "、", "，", ","};
    std::vector<std::string_view> entries;
    while (!text.empty()) {
        std::size_t cut = text.size();
        std::size_t width = 0;
        for (const std::string_view separator : separators) {
            // The earliest separator wins; one that is absent gives npos, which is not below cut.
            // "110, 119" cuts at 3 with width 1, leaving " 119" for the next round.
            if (const auto at = text.find(separator); at < cut) {
                cut = at;
                width = separator.size();
            }
        }
        if (const std::string_view entry = trimWhiteSpace(text.substr(0, cut)); !entry.empty()) {
            entries.push_back(entry);
        }
        // Without a separator the whole rest goes, which ends the loop. "\r\n" counts as two
        // separators with a blank entry between them.
        text.remove_prefix(std::min(text.size(), cut + width));
    }
    return entries;
}

}  // namespace

std::string firstNumberDigits(std::string_view text) {
    for (const std::string_view entry : numberEntries(text)) {
        // "abc, 117" gives "117", since "abc" sanitizes to nothing.
        if (std::string digits = sanitizeNumber(entry); !digits.empty()) {
            return digits;
        }
    }
    return {};
}

std::expected<std::vector<DialNumber>, std::string> splitNumbers(std::string_view text) {
    const std::vector<std::string_view> entries = numberEntries(text);
    if (entries.empty()) {
        return std::unexpected(std::string("電話番号を入力してください"));
    }
    if (entries.size() > kMaxNumbers) {
        return std::unexpected("電話番号は " + std::to_string(kMaxNumbers) + " 件までです（" +
                               std::to_string(entries.size()) + " 件入力されています）");
    }
    std::vector<DialNumber> numbers;
    for (const std::string_view entry : entries) {
        std::string digits = sanitizeNumber(entry);
        // Signs count towards the length: "#99" passes and "+1" does not. One bad entry refuses
        // the whole list.
        if (digits.size() < 3) {
            // One short entry reads as an unfinished number, as it always has.
            return std::unexpected(entries.size() == 1 ? std::string("電話番号を入力してください")
                                                       : "電話番号「" + std::string(entry) +
                                                             "」を確認してください");
        }
        numbers.push_back(DialNumber{std::string(entry), std::move(digits)});
    }
    return numbers;
}

bool isBlank(std::string_view text) {
    return trimWhiteSpace(text).empty();
}

}  // namespace quorvane
