// What the browser window lets through: its own page, once per load it announced; web links for
// the user's browser; and call ids that tell the loads of the page apart.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/bridge_script.hpp"
#include "platform/page_load_ids.hpp"
#include "platform/page_navigation.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kOwnPage = "data:text/html;charset=utf-8;base64,PCFkb2N0eXBlIGh0bWw+";

TEST(OwnPageNavigations, OnlyAnAnnouncedLoadOfTheEmbeddedPageGoesOn) {
    OwnPageNavigations navigations;
    // Nothing announced: the page itself, a link, a dropped file, a script's navigation.
    for (const std::string_view uri :
         {kOwnPage, std::string_view("about:blank"), std::string_view("https://example.com/"),
          std::string_view("file:///C:/Users/me/Desktop/memo.txt"),
          std::string_view("javascript:alert(1)")}) {
        EXPECT_FALSE(navigations.allow(uri)) << uri;
    }

    navigations.expect();
    // Announced: still no other place, and refusing one does not use up the announcement.
    EXPECT_FALSE(navigations.allow("https://example.com/"));
    EXPECT_FALSE(navigations.allow("file:///C:/memo.html"));
    EXPECT_TRUE(navigations.allow(kOwnPage));
    EXPECT_FALSE(navigations.allow(kOwnPage)) << "one load per announcement";

    navigations.expect();
    EXPECT_TRUE(navigations.allow("ABOUT:BLANK"));

    navigations.expect();
    navigations.withdraw();
    navigations.withdraw();  // more than announced: no credit for later
    EXPECT_FALSE(navigations.allow(kOwnPage));
}

struct LinkCase {
    std::string_view uri;
    bool external;
};

class ExternalWebLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ExternalWebLink, OnlyHttpAndHttpsWithAHost) {
    EXPECT_EQ(isExternalWebLink(GetParam().uri), GetParam().external) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalWebLink,
    ::testing::Values(
        LinkCase{"https://developer.microsoft.com/microsoft-edge/webview2/", true},
        LinkCase{"http://example.com", true}, LinkCase{"HTTPS://EXAMPLE.COM/a?b#c", true},
        LinkCase{"https://user@example.com:8443/", true}, LinkCase{"https://", false},
        LinkCase{"https:///path", false}, LinkCase{"https://:443/", false},
        LinkCase{"https://a b.com/", false}, LinkCase{"https://example.com/\r\ncalc", false},
        LinkCase{"http:example.com", false},
        LinkCase{"file:///C:/Windows/System32/calc.exe", false}, LinkCase{"tel:0312345678", false},
        LinkCase{"mailto:a@example.com", false}, LinkCase{"ms-settings:", false},
        LinkCase{"javascript:alert(1)", false}, LinkCase{"data:text/html,hi", false},
        LinkCase{"", false}, LinkCase{"C:\\Windows\\notepad.exe", false}));

TEST(PageLoadIds, AnAnswerForAnEarlierLoadNeverSettlesACallOfTheCurrentOne) {
    PageLoadIds loads;
    EXPECT_FALSE(loads.isCurrent(1)) << "no load yet";

    const std::uint64_t first = loads.beginLoad();
    EXPECT_TRUE(loads.isCurrent(first + 1));
    EXPECT_TRUE(loads.isCurrent(first + 7));
    EXPECT_FALSE(loads.isCurrent(first)) << "the bridge's first id is base + 1";

    // The page is loaded again while call 7 of the first load is being served; the new load
    // makes as many calls as the first did.
    const std::uint64_t second = loads.beginLoad();
    EXPECT_NE(second + 7, first + 7);
    EXPECT_FALSE(loads.isCurrent(first + 7));
    EXPECT_TRUE(loads.isCurrent(second + 7));
    EXPECT_FALSE(loads.isCurrent(1)) << "an id a bridge without a base would use";

    // The page's script can count every id exactly (below 2^53) for many loads.
    for (int i = 0; i < 1000; ++i) {
        (void)loads.beginLoad();
    }
    EXPECT_LT(loads.beginLoad() + PageLoadIds::kCallsPerLoad, std::uint64_t{1} << 53);
}

TEST(PageLoadIds, TheBridgeNumbersItsCallsFromItsLoadsBase) {
    PageLoadIds loads;
    (void)loads.beginLoad();
    const std::uint64_t base = loads.beginLoad();
    const std::string bridge = messageBridgeScript({"goVersion"}, "post", base);
    EXPECT_NE(bridge.find("let next = " + std::to_string(base) + ";"), std::string::npos);
    EXPECT_NE(bridge.find("const id = ++next;"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
