/*
 * Parses the head of an HTTP request into method, path, query and headers, and compares secrets.
 * httpHeadEnd finds the blank line in the bytes received so far, and parseHttpHead uses it again
 * to cut off anything after the head. The first line is then split as the request line and each
 * later one as a header. Parsing is strict: the first malformed piece gives nullopt, never a
 * partly filled result.
 */
#include "platform/http_head.hpp"

#include <algorithm>
#include <cctype>

namespace quorvane {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F can be as plain char.
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one query name or value: "+" becomes a space and "%41" becomes 4 * 16 + 1 = 65, "A". The
// result is raw bytes, not checked as UTF-8.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must exist: "%4" has size 2, and 0 + 2 >= 2 refuses it.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Lines are split at CRLF, so a lone CR or LF is still inside the line and is caught here. Tabs
// and bytes from 0x80 up pass.
bool hasControl(std::string_view text) {
    return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 && c != '\t'; }) ||
           text.find('\x7f') != std::string_view::npos;
}

}  // namespace

std::optional<std::size_t> httpHeadEnd(std::string_view received) {
    const auto end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return end + 4;
}

std::optional<HttpHead> parseHttpHead(std::string_view head) {
    const auto end = httpHeadEnd(head);
    if (!end) {
        return std::nullopt;
    }
    // For "GET / HTTP/1.1" with its blank line, the end is 18 and 16 bytes remain, so every line,
    // the last included, ends in CRLF.
    head = head.substr(0, *end - 2);  // keep the CRLF of the last line
    HttpHead out;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        const auto lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (hasControl(line)) {
            return std::nullopt;
        }
        if (first) {
            first = false;
            // Splitting at the first and last space leaves surplus spaces in the target, where the
            // checks below refuse them. A single space makes both positions equal.
            const auto sp1 = line.find(' ');
            const auto sp2 = line.rfind(' ');
            if (sp1 == std::string_view::npos || sp2 == sp1) {
                return std::nullopt;
            }
            out.method = std::string(line.substr(0, sp1));
            const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            const std::string_view version = line.substr(sp2 + 1);
            if (out.method.empty() || !target.starts_with('/') ||
                target.find(' ') != std::string_view::npos ||
                (version != "HTTP/1.1" && version != "HTTP/1.0")) {
                return std::nullopt;
            }
            const auto q = target.find('?');
            out.path = std::string(target.substr(0, q));
            if (q != std::string_view::npos) {
                std::string_view rest = target.substr(q + 1);
                while (!rest.empty()) {
                    const auto amp = rest.find('&');
                    const std::string_view pair = rest.substr(0, amp);
                    rest =
                        amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
                    // Pairs are split before decoding, so "%26" and "%3D" can stand for "&" and
                    // "=" inside a value. A pair without "=" gets an empty value: "a=1&b" gives a
                    // = "1" and b = "".
                    const auto eq = pair.find('=');
                    auto name = percentDecode(pair.substr(0, eq));
                    auto value = percentDecode(eq == std::string_view::npos ? std::string_view()
                                                                            : pair.substr(eq + 1));
                    if (!name || !value) {
                        return std::nullopt;
                    }
                    out.query.emplace(std::move(*name), std::move(*value));
                }
            }
            continue;
        }
        const auto colon = line.find(':');
        // Refusing white space before the colon rejects "Host : x" as well as continuation lines,
        // which begin with a space or tab.
        if (colon == std::string_view::npos || colon == 0 ||
            line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
            return std::nullopt;
        }
        // Names are lowered before insertion, so "Host" and "host" collide; emplace then reports
        // false and the request is refused.
        if (!out.headers
                 .emplace(lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))))
                 .second) {
            return std::nullopt;
        }
    }
    if (first) {
        return std::nullopt;
    }
    return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
    // Needed because b is repeated below: "abab" against "ab" matches in every byte and differs
    // only in length.
    unsigned difference = a.size() == b.size() ? 0U : 1U;
    // Runs over all of a without an early exit, collecting differences with OR. The modulo keeps
    // the index inside b, and the empty test avoids dividing by zero. Two empty strings compare
    // equal.
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i]) ^
                      static_cast<unsigned char>(b.empty() ? 0 : b[i % b.size()]);
    }
    return difference == 0;
}

}  // namespace quorvane
