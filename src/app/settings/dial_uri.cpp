/*
 * Builds the link for the "uri" dial method from a template and a number, refusing any that break
 * the rules. telephoneUri runs checkUriTemplate itself before it looks at the number, so callers
 * need not check first. Both use replaceAll: the check to take the placeholders out, the link to
 * fill them in.
 */
#include "app/settings/dial_uri.hpp"

#include <algorithm>
#include <array>

namespace quorvane {
namespace {

constexpr std::string_view placeholder = "{number}";
constexpr std::array<std::string_view, 3> telephoneSchemes = {"tel:", "callto:", "sip:"};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool startsWithScheme(std::string_view text, std::string_view scheme) {
    // Only the text is lowered, so the scheme passed in must already be in lower case.
    return text.size() >= scheme.size() &&
           std::ranges::equal(text.substr(0, scheme.size()), scheme, {}, lowerAscii);
}

// The characters RFC 3986 allows in a URI (unreserved, reserved and the percent of an escape).
bool uriCharacter(char c) {
    constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=%";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(c) != std::string_view::npos;
}

// Searches the template only and resumes after each placeholder, so inserted text is never
// searched again. "tel:{number}" with "123" gives "tel:123".
std::string replaceAll(std::string_view text, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
         at = text.find(placeholder, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + placeholder.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::expected<void, Error> checkUriTemplate(std::string_view uriTemplate) {
    if (std::ranges::none_of(telephoneSchemes, [&](std::string_view scheme) {
            return startsWithScheme(uriTemplate, scheme);
        })) {
        return std::unexpected(
            Error{"URI テンプレートは tel:、callto:、sip: のいずれかで始めてください"});
    }
    if (uriTemplate.find(placeholder) == std::string_view::npos) {
        return std::unexpected(Error{"URI テンプレートに {number} を含めてください"});
    }
    // Braces are not URI characters, so the placeholders come out first. Any other brace is then
    // refused, as in "tel:{number}{x}".
    if (!std::ranges::all_of(replaceAll(uriTemplate, ""), uriCharacter)) {
        return std::unexpected(Error{
            "URI "
            "テンプレートに使えない文字があります。空白、引用符、全角文字などを除いてください"});
    }
    return {};
}

std::expected<std::string, Error> telephoneUri(std::string_view uriTemplate,
                                               std::string_view number) {
    if (auto checked = checkUriTemplate(uriTemplate); !checked) {
        return std::unexpected(checked.error());
    }
    // The digit test is needed because all_of is true for an empty number and would also let a
    // lone "+" through. "+123" passes; "12-34" does not.
    const bool dialable =
        std::ranges::any_of(number, [](char c) { return c >= '0' && c <= '9'; }) &&
        std::ranges::all_of(number, [](char c) { return (c >= '0' && c <= '9') || c == '+'; });
    if (!dialable) {
        return std::unexpected(Error{"tel: リンクで発信できるのは数字と + だけの番号です（" +
                                     std::string(number) + "）"});
    }
    return replaceAll(uriTemplate, number);
}

}  // namespace quorvane
