/*
 * Turns a delay setting given as text into an AnswerDelay and then draws one random delay per call
 * from it. The parser rejects malformed text with a readable message.
 */
#include "sim/answer_delay.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace quorvane::sim {

std::expected<AnswerDelay, std::string> parseAnswerDelay(std::string_view text) {
    if (text == "0") {
        return AnswerDelay{};
    }
    std::vector<long> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(':', start);
        // Without a further colon, end is npos and the length is huge; substr cuts it to what is
        // left.
        const std::string_view part = text.substr(start, end - start);
        long value = 0;
        const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first character it cannot use, so "12x" is caught by the rest
        // check. A trailing colon leaves an empty part, which is refused as well.
        if (part.empty() || error != std::errc() || rest != part.data() + part.size() ||
            value < 0 || value > 60'000) {
            return std::unexpected("not a number of milliseconds from 0 to 60000: \"" +
                                   std::string(part) + "\"");
        }
        parts.push_back(value);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (parts.size() != 3) {
        return std::unexpected(std::string("give TYPICAL:SPREAD:SLOW in milliseconds, or 0"));
    }
    // With this rule, subtracting the spread cannot make either delay negative.
    if (parts[1] > parts[0] || parts[1] > parts[2]) {
        return std::unexpected(std::string("the spread must not be larger than either delay"));
    }
    return AnswerDelay{std::chrono::milliseconds(parts[0]), std::chrono::milliseconds(parts[1]),
                       std::chrono::milliseconds(parts[2]), 8};
}

AnswerDelays::AnswerDelays(AnswerDelay delay, std::uint32_t seed) : delay_(delay), random_(seed) {}

std::chrono::milliseconds AnswerDelays::next() {
    // With slowEvery at 8, a draw from 1 to 8 gives 1 about once in eight calls. A slow delay of 0
    // turns slow answers off.
    const bool slow = delay_.slow.count() > 0 && delay_.slowEvery > 0 &&
                      std::uniform_int_distribution<int>(1, delay_.slowEvery)(random_) == 1;
    const auto base = slow ? delay_.slow : delay_.typical;
    const auto spread = delay_.spread.count();
    const long long offset =
        spread > 0 ? std::uniform_int_distribution<long long>(-spread, spread)(random_) : 0;
    // A typical delay of 800 with spread 200 gives 600 to 1000. The floor of 0 covers an
    // AnswerDelay that did not come from the parser.
    return std::chrono::milliseconds(std::max<long long>(0, base.count() + offset));
}

}  // namespace quorvane::sim
