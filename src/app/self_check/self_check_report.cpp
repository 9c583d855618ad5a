/*
 * Renders a finished report as JSON for the page or as plain text, and masks telephone numbers in
 * text. reportText assembles everything first and sends it through hidePhoneNumbers once, so
 * titles, advice and details are covered alike; toJson does no masking. The masking scans for runs
 * of number characters, with numberCharAt deciding what belongs to one.
 */
#include "app/self_check/self_check_report.hpp"

#include <algorithm>
#include <optional>

namespace quorvane {
namespace {

constexpr std::string_view kHiddenNumber = "［番号］";

// The characters a written telephone number consists of, each with its length in bytes and
// whether it is a digit; none for anything else.
struct NumberChar {
    std::size_t bytes;
    bool digit;
    bool zero;
};

// `at` must lie inside the text. The byte length returned lets the caller step over a full-width
// character as a whole.
std::optional<NumberChar> numberCharAt(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= '0' && c <= '9') {
        return NumberChar{1, true, c == '0'};
    }
    if (c == '-' || c == ' ' || c == '(' || c == ')' || c == '+') {
        return NumberChar{1, false, false};
    }
    // Full-width digits U+FF10–FF19 (EF BC 90–99), hyphen U+FF0D (EF BC 8D), brackets U+FF08/09.
    if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBC) {
        const unsigned char last = static_cast<unsigned char>(text[at + 2]);
        if (last >= 0x90 && last <= 0x99) {
            return NumberChar{3, true, last == 0x90};
        }
        if (last == 0x8D || last == 0x88 || last == 0x89) {
            return NumberChar{3, false, false};
        }
    }
    return std::nullopt;
}

void appendDetails(std::string& out, const nlohmann::ordered_json& details) {
    for (const auto& [key, value] : details.items()) {
        // Strings are written as they are, because dump() would add quotes and escapes; other
        // values appear as JSON, such as true or 48.3.
        out += "    " + key + ": " + (value.is_string() ? value.get<std::string>() : value.dump()) +
               "\n";
    }
}

}  // namespace

bool SelfCheckReport::ok() const {
    // A report without checks counts as ok, since all_of holds for an empty range.
    return std::ranges::all_of(checks, &CheckItem::ok);
}

nlohmann::ordered_json toJson(const CheckItem& item) {
    return {{"id", item.id},
            {"title", item.title},
            {"ok", item.ok},
            {"advice", item.advice},
            {"details", item.details}};
}

nlohmann::ordered_json toJson(const SelfCheckReport& report) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const CheckItem& item : report.checks) {
        checks.push_back(toJson(item));
    }
    return {{"version", report.version},
            {"at", report.at},
            {"ok", report.ok()},
            {"checks", std::move(checks)}};
}

std::string reportText(const SelfCheckReport& report) {
    std::string out = "クオルヴェイン v" + report.version + " 動作チェック " + report.at + "\n";
    for (const CheckItem& item : report.checks) {
        out += std::string(item.ok ? "✓ " : "✗ ") + item.title + ": " + item.advice + "\n";
        appendDetails(out, item.details);
    }
    return hidePhoneNumbers(out);
}

std::string hidePhoneNumbers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // Copying single bytes keeps other UTF-8 characters intact, as their continuation bytes
        // never start a number character.
        if (!numberCharAt(text, at)) {
            out += text[at++];
            continue;
        }
        // The longest run of number characters from here.
        std::size_t end = at;
        // Holds a position only once a digit was seen; the test for a plus checks the digit count
        // before using it.
        std::size_t firstDigit = std::string_view::npos;
        std::size_t lastDigitEnd = at;
        int digits = 0;
        bool zeroFirst = false;
        while (end < text.size()) {
            const auto c = numberCharAt(text, end);
            if (!c) {
                break;
            }
            if (c->digit) {
                if (digits++ == 0) {
                    firstDigit = end;
                    zeroFirst = c->zero;
                }
                lastDigitEnd = end + c->bytes;
            }
            end += c->bytes;
        }
        // Only a plus ahead of the first digit marks an international number; one further on does
        // not count.
        const bool plus =
            digits > 0 && text.substr(at, firstDigit - at).find('+') != std::string_view::npos;
        // In ": 090-1234-5678" the run starts at the space, has 11 digits and begins with 0, so
        // the text becomes ": ［番号］". A date such as 2025-01-02 has eight digits but begins with 2
        // and stays readable.
        if (digits >= 6 && (zeroFirst || plus)) {
            // What leads up to the number, a space after a colon say, stays; so does what follows
            // its last digit.
            const std::size_t numberStart = plus ? text.find('+', at) : firstDigit;
            out.append(text.substr(at, numberStart - at));
            out += kHiddenNumber;
            // Going back to the end of the last digit lets the next rounds copy trailing spaces or
            // brackets. At least six digits were passed, so the scan still moves forward.
            at = lastDigitEnd;
        } else {
            out.append(text.substr(at, end - at));
            at = end;
        }
    }
    return out;
}

}  // namespace quorvane
