/*
 * Pins down the texts exchanged with the page: HTTP request heads, secrets, calls written as JSON,
 * and the scripts and answers that carry a result back. A parser's result is tested as a condition
 * before it is dereferenced, and malformed text is expected to give an empty one. Outgoing results
 * arrive as one argument that holds either a JSON value or an Error.
 */
#include "platform/http_head.hpp"

#include <gtest/gtest.h>

#include "platform/bridge_script.hpp"

namespace quorvane {
namespace {

TEST(HttpHead, ReadsRequestLineQueryAndHeaders) {
    const auto head = parseHttpHead(
        "GET /events?t=ab%20c&x=1&t=second HTTP/1.1\r\nHost: 127.0.0.1:80\r\nX-Thing:  v \r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->path, "/events");
    EXPECT_EQ(head->query.at("t"), "ab c");  // the first of a repeated name
    EXPECT_EQ(head->query.at("x"), "1");
    // Names are looked up in lower case and blanks around a value are gone: "X-Thing:  v " is
    // found under "x-thing" as "v".
    EXPECT_EQ(head->headers.at("host"), "127.0.0.1:80");
    EXPECT_EQ(head->headers.at("x-thing"), "v");
}

TEST(HttpHead, RefusesMalformedHeads) {
    const char* cases[] = {
        "GET /\r\n\r\n",                                 // no version
        "GET / HTTP/2\r\n\r\n",                          // unknown version
        "GET http://x/ HTTP/1.1\r\n\r\n",                // not a path
        "GET / HTTP/1.1\r\nNoColon\r\n\r\n",             // header without colon
        "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n",  // a second Host smuggled in
        "GET / HTTP/1.1\r\nName : v\r\n\r\n",            // space before the colon
        "GET /?t=%zz HTTP/1.1\r\n\r\n",                  // bad escape
        "GET /?t=%2 HTTP/1.1\r\n\r\n",                   // cut escape
        "GET / HTTP/1.1\r\nX: a\x01\r\n\r\n",            // control character
        "GET / HTTP/1.1\r\n",                            // unfinished
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parseHttpHead(text)) << text;
    }
}

TEST(HttpHead, SecretsCompareWhole) {
    EXPECT_TRUE(sameSecret("abcd", "abcd"));
    EXPECT_FALSE(sameSecret("abcd", "abce"));
    // A shared prefix is not enough, whichever side is the shorter.
    EXPECT_FALSE(sameSecret("abc", "abcd"));
    EXPECT_FALSE(sameSecret("", "abcd"));
    EXPECT_FALSE(sameSecret("abcd", ""));
}

TEST(PageCallText, ReadsOnlyWellFormedCalls) {
    const auto call = parsePageCall(R"({"id":7,"name":"goUseUIA","args":["call",{"name":"x"}]})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7U);
    EXPECT_EQ(call->name, "goUseUIA");
    EXPECT_EQ(call->args.size(), 2U);
    for (const char* text : {R"({"name":"a"})", R"({"name":1,"args":[]})", R"({"args":[]})",
                             R"({"id":-1,"name":"a","args":[]})", "[]", "not json"}) {
        EXPECT_FALSE(parsePageCall(text)) << text;
    }
}

TEST(PageCallText, SettleScriptsCarryValueOrMessageAsAsciiJson) {
    // The leading test of window.__quorvaneSettle makes the script do nothing in a document
    // without that function. U+2028 has to leave as an escape to keep the script ASCII.
    EXPECT_EQ(settleScript(3, nlohmann::json{{"a", "\u2028"}}),
              R"(window.__quorvaneSettle && __quorvaneSettle(3,true,{"a":"\u2028"}))");
    EXPECT_EQ(settleScript(4, std::unexpected(Error{"電話"})),
              R"(window.__quorvaneSettle && __quorvaneSettle(4,false,"\u96fb\u8a71"))");
    // A null result still gets its "value" key, which tells it from an error.
    EXPECT_EQ(callAnswer(nlohmann::json()), R"({"value":null})");
    EXPECT_EQ(callAnswer(std::unexpected(Error{"x"})), R"({"error":"x"})");
}

}  // namespace
}  // namespace quorvane
