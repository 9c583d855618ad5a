// The page's calls as the WebView2 window receives them: web message → call → settle script.

#include <gtest/gtest.h>

#include <stdexcept>

#include "win/page_calls.hpp"

namespace quorvane::win {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// These handlers cover three ways a call can end: with a value, with an error the program expects,
// and with an exception. They write their name and dumped arguments to `seen` before they end, so
// a failing call still shows that it ran. The lambdas hold `seen` by reference, so the vector must
// outlive the returned object.
PageCalls sampleCalls(std::vector<std::string>& seen) {
    PageCalls calls;
    calls.bind("goVersion", [&seen](const json& args) -> PageResult {
        seen.push_back("goVersion " + args.dump());
        return ordered_json("1.2.0");
    });
    calls.bind("goStart", [&seen](const json& args) -> PageResult {
        seen.push_back("goStart " + args.dump());
        return std::unexpected(Error{"電話番号を入力してください"});
    });
    calls.bind("goStop", [&seen](const json& args) -> PageResult {
        seen.push_back("goStop " + args.dump());
        // `serve` has to catch this: the expected script for id 3 carries a general message, and
        // "boom" does not appear in it.
        throw std::runtime_error("boom");
    });
    return calls;
}

TEST(PageCalls, EachMessageRunsItsFunctionAndSettlesItsPromise) {
    std::vector<std::string> seen;
    const PageCalls calls = sampleCalls(seen);
    // The settle script names the call's id, whether it succeeded, and the value as ASCII JSON.
    const auto settle = [](int id, bool ok, const ordered_json& value) {
        return "window.__quorvaneSettle && __quorvaneSettle(" + std::to_string(id) + "," +
               (ok ? "true" : "false") + "," + value.dump(-1, ' ', true) + ")";
    };
    const struct {
        std::u16string message;
        std::string settle;
        // Stays empty for `goMissing`: an unknown name runs nothing, yet its promise is still
        // settled, as failed.
        std::vector<std::string> seen;
    } cases[] = {
        {u"{\"id\":1,\"name\":\"goVersion\",\"args\":[]}",
         settle(1, true, "1.2.0"),
         {"goVersion []"}},
        {u"{\"id\":2,\"name\":\"goStart\",\"args\":[\"電話\",3]}",
         settle(2, false, "電話番号を入力してください"),
         {"goStart [\"電話\",3]"}},
        {u"{\"id\":3,\"name\":\"goStop\",\"args\":[]}",
         settle(3, false, "処理中に予期しないエラーが発生しました。"),
         {"goStop []"}},
        {u"{\"id\":4,\"name\":\"goMissing\",\"args\":[]}",
         settle(4, false, "「goMissing」という機能はありません。"),
         {}},
    };
    for (const auto& c : cases) {
        seen.clear();
        const auto call = pageCallOf(c.message);
        ASSERT_TRUE(call);
        EXPECT_EQ(calls.serve(*call), c.settle);
        EXPECT_EQ(seen, c.seen);
    }
}

TEST(PageCalls, MessagesThatAreNoCallAreIgnored) {
    // In order: no text, no JSON, no object, `args` absent, a negative id, a name that is a
    // number, and `args` that is no array.
    for (const std::u16string message :
         {u"", u"hello", u"[1,2]", u"{\"id\":1,\"name\":\"goVersion\"}",
          u"{\"id\":-1,\"name\":\"goVersion\",\"args\":[]}", u"{\"id\":1,\"name\":7,\"args\":[]}",
          u"{\"id\":1,\"name\":\"goVersion\",\"args\":{}}"}) {
        EXPECT_FALSE(pageCallOf(message));
    }
    // A lone surrogate from the page does not break the decoding of the rest.
    const auto call = pageCallOf(u"{\"id\":5,\"name\":\"goVersion\",\"args\":[\"\xD800\"]}");
    ASSERT_TRUE(call);
    // EF BF BD is U+FFFD in UTF-8, put in place of the surrogate.
    EXPECT_EQ(call->args, json::array({"\xEF\xBF\xBD"}));
}

TEST(PageCalls, RebindingKeepsTheOrderAndTheBridgePostsThroughWebMessages) {
    std::vector<std::string> seen;
    PageCalls calls = sampleCalls(seen);
    // Replaces the handler but keeps its place, so `goStart` stays second in `names()`.
    calls.bind("goStart", [](const json&) -> PageResult { return ordered_json(nullptr); });
    EXPECT_EQ(calls.names(), (std::vector<std::string>{"goVersion", "goStart", "goStop"}));
    EXPECT_EQ(calls.serve({9, "goStart", json::array()}),
              "window.__quorvaneSettle && __quorvaneSettle(9,true,null)");

    // The first id is 2^32, one more than 32 bits hold; cut to 32 bits it would appear in the
    // script as 0.
    const std::string bridge = webMessageBridge(calls.names(), 4294967296);
    EXPECT_NE(bridge.find("let next = 4294967296;"), std::string::npos);
    EXPECT_NE(bridge.find("[\"goVersion\",\"goStart\",\"goStop\"]"), std::string::npos);
    EXPECT_NE(bridge.find("window.chrome.webview.postMessage(JSON.stringify({ id, name, args }))"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvane::win
