#include "platform/page_navigation.hpp"

#include "platform/letter_case.hpp"

namespace quorvane {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isEmbeddedDocument(std::string_view uri) {
    // The browser names a document loaded from text "data:text/html;…" (not documented; other
    // hosts report it so) or "about:blank", its origin: either is taken under an announcement.
    return startsWithIgnoringCase(uri, "data:") || equalsIgnoringCase(uri, "about:blank");
}

}  // namespace

bool OwnPageNavigations::allow(std::string_view uri) {
    if (expected_ == 0 || !isEmbeddedDocument(uri)) {
        return false;
    }
    --expected_;
    return true;
}

bool isExternalWebLink(std::string_view uri) {
    std::string_view rest;
    if (startsWithIgnoringCase(uri, "https://")) {
        rest = uri.substr(8);
    } else if (startsWithIgnoringCase(uri, "http://")) {
        rest = uri.substr(7);
    } else {
        return false;
    }
    // The browser hands over canonical addresses; anything with blanks or control characters
    // in it is no link the page made, and the shell would read it differently.
    for (const char c : uri) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    const auto hostEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, hostEnd);
    const auto at = authority.rfind('@');
    const std::string_view host =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host.front() != ':';
}

}  // namespace quorvane
