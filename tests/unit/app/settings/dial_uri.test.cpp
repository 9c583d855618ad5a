// What the "uri" dial method may open: telephone links only, with a number of digits and "+".
#include <gtest/gtest.h>

#include <string>

#include "app/settings/dial_uri.hpp"

namespace quorvane {
namespace {

const std::string wrongScheme = "URI テンプレートは tel:、callto:、sip: のいずれかで始めてください";
const std::string noPlaceholder = "URI テンプレートに {number} を含めてください";
const std::string badCharacter =
    "URI テンプレートに使えない文字があります。空白、引用符、全角文字などを除いてください";

// The rows also fix the order of the three checks: scheme, then placeholder, then characters. "
// tel:{number}" holds a forbidden space but is refused for its scheme, and "tel:{Number}" holds
// stray braces but is refused for the missing placeholder. A brace is accepted only as part of an
// exact {number}, which is why "tel:{number}{" fails on its last character.
TEST(DialUri, TemplatesAreTelephoneLinksOrRefusedWithTheReason) {
    const struct {
        const char* uriTemplate;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {"tel:{number}", ""},
        {"callto:{number}", ""},
        {"sip:{number}@example.jp", ""},
        {"TEL:{number}", ""},  // a scheme's letter case does not matter
        {"tel:{number};phone-context=+81", ""},
        {"tel:{number};ext={number}", ""},
        {"tel:%2B{number}", ""},
        {"{number}", wrongScheme},
        {"", wrongScheme},
        {"C:\\Windows\\System32\\calc.exe", wrongScheme},
        {"\\\\server\\share\\{number}.exe", wrongScheme},
        {"file:///C:/Windows/System32/calc.exe?{number}", wrongScheme},
        {"search-ms:query={number}", wrongScheme},
        {"ms-settings:{number}", wrongScheme},
        {"https://example.jp/{number}", wrongScheme},
        {" tel:{number}", wrongScheme},
        {"tel {number}", wrongScheme},
        {"te:{number}", wrongScheme},
        {"telnet:{number}", wrongScheme},
        {"tel:", noPlaceholder},
        {"tel:117", noPlaceholder},
        {"tel:{Number}", noPlaceholder},
        // Characters a handler's command line could be broken open with, or that no URI holds.
        {"tel:{number}\" --evil", badCharacter},
        {"tel:{number} --evil", badCharacter},
        {"tel:{number}\t", badCharacter},
        {"tel:{number}\n", badCharacter},
        {"tel:{number}<", badCharacter},
        {"tel:{number}|calc", badCharacter},
        {"tel:{number}^", badCharacter},
        {"tel:{number}\\", badCharacter},
        {"tel:{number}{", badCharacter},
        {"tel:０３{number}", badCharacter},
    };
    for (const auto& c : cases) {
        const auto checked = checkUriTemplate(c.uriTemplate);
        if (c.refusal.empty()) {
            // The streamed operands are evaluated only when the expectation fails, so error() is
            // not read from a result that holds a value.
            EXPECT_TRUE(checked.has_value()) << c.uriTemplate << ": " << checked.error().message;
        } else {
            // An ASSERT here, because the next line reads error(), which is valid only on a
            // refusal. On failure it leaves the test, and the remaining rows are not tried.
            ASSERT_FALSE(checked.has_value()) << c.uriTemplate;
            EXPECT_EQ(checked.error().message, c.refusal) << c.uriTemplate;
        }
    }
}

// The number is put in place of each {number}, side by side as well: "callto:{number}{number}"
// with 12 gives callto:1212. The scheme's letter case is kept, so "Tel:" comes back as "Tel:". A
// number needs at least one digit, since "+" alone and the empty string are refused, and the
// message quotes the number as it was given.
TEST(DialUri, TheNumberFillsEveryPlaceholderAndTheRestStaysAsTyped) {
    const struct {
        const char* uriTemplate;
        const char* number;
        // Compared only in rows whose refusal is empty; the refusal field decides which outcome a
        // row expects.
        std::string uri;      // empty: refused
        std::string refusal;  // when refused
    } cases[] = {
        {"tel:{number}", "0312345678", "tel:0312345678", ""},
        {"tel:{number}", "+81312345678", "tel:+81312345678", ""},
        {"Tel:{number};ext={number}", "117", "Tel:117;ext=117", ""},
        {"sip:{number}@pbx.example.jp;user=phone", "0312345678",
         "sip:0312345678@pbx.example.jp;user=phone", ""},
        {"callto:{number}{number}", "12", "callto:1212", ""},
        {"tel:{number}", "0312345678#", "",
         "tel: リンクで発信できるのは数字と + だけの番号です（0312345678#）"},
        {"tel:{number}", "*67117", "",
         "tel: リンクで発信できるのは数字と + だけの番号です（*67117）"},
        {"tel:{number}", "031 234", "",
         "tel: リンクで発信できるのは数字と + だけの番号です（031 234）"},
        {"tel:{number}", "+", "", "tel: リンクで発信できるのは数字と + だけの番号です（+）"},
        {"tel:{number}", "", "", "tel: リンクで発信できるのは数字と + だけの番号です（）"},
        // A template's own refusal comes first, whatever the number.
        {"mailto:{number}", "0312345678", "", wrongScheme},
        {"tel:{number}\"", "0312345678", "", badCharacter},
    };
    for (const auto& c : cases) {
        const auto uri = telephoneUri(c.uriTemplate, c.number);
        if (c.refusal.empty()) {
            ASSERT_TRUE(uri.has_value())
                << c.uriTemplate << " " << c.number << ": " << uri.error().message;
            EXPECT_EQ(*uri, c.uri);
        } else {
            // Dereferencing the result in the message is valid because it happens only if the
            // assertion fails, which is when a URI was returned.
            ASSERT_FALSE(uri.has_value()) << c.uriTemplate << " " << c.number << " gave " << *uri;
            EXPECT_EQ(uri.error().message, c.refusal);
        }
    }
}

}  // namespace
}  // namespace quorvane
