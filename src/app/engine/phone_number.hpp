#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The characters of `text` a telephone keypad can send: ASCII digits, "+", "*" and "#" as they
// stand, full-width digits turned into ASCII ones; everything else (and invalid UTF-8) dropped.
[[nodiscard]] std::string sanitizeNumber(std::string_view text);

// One number of the number field: as the user wrote it, and the digits that are dialled.
struct DialNumber {
    std::string shown;
    std::string digits;

    friend bool operator==(const DialNumber&, const DialNumber&) = default;
};

// How many numbers a series takes in turn.
inline constexpr std::size_t kMaxNumbers = 5;

// The numbers of the number field in order. They are separated by line breaks, "、", "，" or ",";
// blank entries are skipped, each is trimmed. The error is the sentence for the user: no number,
// an entry of fewer than three digits, or more than kMaxNumbers entries.
[[nodiscard]] std::expected<std::vector<DialNumber>, std::string> splitNumbers(
    std::string_view text);

// The dialled digits of the first entry of the number field that holds any, however short (a
// test dial of a short service number is a fair test); empty when no entry does.
[[nodiscard]] std::string firstNumberDigits(std::string_view text);

// True when `text` is empty or holds only Unicode white space.
[[nodiscard]] bool isBlank(std::string_view text);

}  // namespace quorvane
