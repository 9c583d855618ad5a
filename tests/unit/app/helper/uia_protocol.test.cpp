/*
 * Checks the JSON exchanged with the UI Automation helper, in both directions. Requests are
 * written by asciiJSON as one line of pure ASCII; replies are read by decodeUiaResp, which
 * tolerates bad input field by field instead of failing, and toJson writes the same record for the
 * page. trimExe, which shortens process names, is checked at the end.
 */
#include "app/helper/uia_protocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quorvane {
namespace {

bool pureAscii(const std::string& text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(AsciiJSON, EscapesEveryCharacterOutsideASCII) {
    struct Case {
        nlohmann::json value;
        std::string text;
    };
    // Worked example for the first emoji, U+1F600: less 0x10000 it is 0xF600. The upper ten bits,
    // 0x3D, give 0xD83D, and the lower ten, 0x200, give 0xDE00. The next two cases are the first
    // and last code points that need a pair.
    const Case cases[] = {
        {"電話", "\"\\u96fb\\u8a71\""},
        {"通話終了", "\"\\u901a\\u8a71\\u7d42\\u4e86\""},
        // Beyond the basic plane: a surrogate pair, high then low.
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"\xF0\x90\x80\x80", "\"\\ud800\\udc00\""},
        {"\xF4\x8F\xBF\xBF", "\"\\udbff\\udfff\""},
        {"é ok", "\"\\u00e9 ok\""},
        {"plain \"quoted\" \\", "\"plain \\\"quoted\\\" \\\\\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asciiJSON(c.value), c.text);
    }
    // Two escapes of six characters each and the two quotes.
    EXPECT_EQ(asciiJSON("電話").size(), 14u);
}

TEST(AsciiJSON, IsPureASCIIJSONOfTheSameValue) {
    const nlohmann::json request = {{"cmd", "settext"},
                                    {"aid", ""},
                                    {"name", "番号入力 🎌"},
                                    {"proc", "PhoneExperienceHost"},
                                    {"text", "0120-123-456 ☎ 𠮷野家"},
                                    {"x", -12},
                                    {"minimize", true}};
    const std::string line = asciiJSON(request);
    EXPECT_TRUE(pureAscii(line)) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(line), request);
}

TEST(AsciiJSON, MalformedUTF8BecomesTheReplacementCharacter) {
    // The literal is split because a hex escape takes as many hex digits as follow, and "b" is
    // one.
    EXPECT_EQ(asciiJSON(std::string("a\xFF"
                                    "b")),
              "\"a\\ufffdb\"");
}

TEST(UiaResp, DecodesEveryKey) {
    const auto resp = decodeUiaResp(
        R"({"ok":true,"error":"e","ready":true,"lang":"FullLanguage","found":true,)"
        R"("method":"invoke","el":{"name":"\u901a\u8a71\u7d42\u4e86","aid":"EndCallButton",)"
        R"("type":"Button","cls":"Button","pid":4321,"x":-5,"y":700,"offscreen":false,)"
        R"("enabled":true},"items":[{"name":"a","x":1},{"aid":"b","y":2}],)"
        R"("windows":["\u30b9\u30de\u30fc\u30c8\u30d5\u30a9\u30f3\u9023\u643a"],"acc":"0312",)"
        R"("timing":"asm=1ms native=2ms total=3ms","window":true,"main":true,"iconic":true,)"
        R"("site":true,"keypad":true,"inCall":true,"callText":"a / b","ps":"5.1","test":true,)"
        R"("ms":1234,"keys":"keydown","foreground":"alt","dpi":"already"})");
    EXPECT_TRUE(resp.OK);
    EXPECT_EQ(resp.Error, "e");
    EXPECT_TRUE(resp.Ready);
    EXPECT_EQ(resp.Lang, "FullLanguage");
    EXPECT_TRUE(resp.Found);
    EXPECT_EQ(resp.Method, "invoke");
    ASSERT_TRUE(resp.El.has_value());
    EXPECT_EQ(*resp.El,
              (uiaEl{"通話終了", "EndCallButton", "Button", "Button", 4321, -5, 700, false, true}));
    ASSERT_EQ(resp.Items.size(), 2u);
    EXPECT_EQ(resp.Items[0].Name, "a");
    EXPECT_EQ(resp.Items[0].X, 1);
    EXPECT_EQ(resp.Items[1].AID, "b");
    EXPECT_EQ(resp.Windows, std::vector<std::string>{"スマートフォン連携"});
    EXPECT_EQ(resp.Acc, "0312");
    EXPECT_EQ(resp.Timing, "asm=1ms native=2ms total=3ms");
    EXPECT_TRUE(resp.Window && resp.Main && resp.Iconic && resp.Site && resp.Keypad && resp.InCall);
    EXPECT_EQ(resp.CallText, "a / b");
    EXPECT_EQ(resp.Ms, 1234);
    EXPECT_EQ(resp.Keys, "keydown");
    EXPECT_EQ(resp.Foreground, "alt");
    EXPECT_EQ(resp.Dpi, "already");
}

TEST(UiaResp, AWrongTypeLeavesOnlyThatFieldEmpty) {
    const auto resp = decodeUiaResp(
        R"({"ok":"yes","error":5,"found":true,"el":{"name":7,"aid":"id","x":1.5,"y":3,)"
        R"("pid":99999999999},"windows":["w",3],"items":null,"unknown":{"deep":[1,2]}})");
    // "yes" is not converted to true, nor 5 to text: a value of the wrong type leaves the field at
    // its default while its neighbours are still read. In the same way 1.5 is no integer, so X
    // stays 0.
    EXPECT_FALSE(resp.OK);
    EXPECT_EQ(resp.Error, "");
    EXPECT_TRUE(resp.Found);
    ASSERT_TRUE(resp.El.has_value());
    EXPECT_EQ(resp.El->Name, "");
    EXPECT_EQ(resp.El->AID, "id");
    EXPECT_EQ(resp.El->X, 0);
    EXPECT_EQ(resp.El->Y, 3);
    // Does not fit in 32 bits, so the PID has to be held in a wider type than the coordinates.
    EXPECT_EQ(resp.El->PID, 99999999999);
    // The entry of the wrong type keeps its place as an empty string rather than shortening the
    // list.
    EXPECT_EQ(resp.Windows, (std::vector<std::string>{"w", ""}));
    EXPECT_TRUE(resp.Items.empty());

    // Both values are outside the 32-bit range and must fall back to 0 instead of wrapping round.
    EXPECT_EQ(decodeUiaResp(R"({"el":{"x":3000000000,"y":-3000000000}})").El, uiaEl{});
}

TEST(UiaResp, NotJSONGivesTheEmptyRecord) {
    // Covers cut-off text as well as valid JSON that is not an object. The "ok":true in the second
    // line must not survive, since the line is incomplete.
    for (const char* line : {"{", "{\"ok\":true", "[1,2]", "\"text\"", "{x", ""}) {
        EXPECT_EQ(decodeUiaResp(line), uiaResp{}) << line;
    }
    EXPECT_FALSE(decodeUiaResp(R"({"el":null})").El.has_value());
}

TEST(UiaResp, EncodesWithTheSameKeysForThePage) {
    uiaResp resp;
    resp.OK = true;
    resp.PS = "5.1";
    resp.Version = "1.24012.105.0";
    resp.Display = true;
    resp.Ms = 1500;
    resp.Keys = "char";
    resp.Windows = {"スマートフォン連携"};
    resp.Items = {uiaEl{"発信", "ButtonCall", "Button", "Button", 12, 3, 4, false, true}};
    resp.El = resp.Items.front();
    const auto json = toJson(resp);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    // This order is not alphabetical, so toJson has to keep the order in which it inserts the
    // keys.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"ok",      "error",  "ready",    "lang",       "found",
                                        "method",  "el",     "items",    "windows",    "acc",
                                        "timing",  "window", "main",     "iconic",     "site",
                                        "keypad",  "inCall", "callText", "ps",         "version",
                                        "display", "ms",     "keys",     "foreground", "dpi"}));
    EXPECT_EQ(json["el"]["aid"], "ButtonCall");
    // The round trip also covers version and display, which the decoding test above leaves out.
    EXPECT_EQ(decodeUiaResp(json.dump()), resp);
    EXPECT_TRUE(toJson(uiaResp{})["el"].is_null());
}

TEST(TrimExe, RemovesOneLowerThenOneUpperSuffix) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The lower-case suffix is tried first, then the upper-case one, each once. So "a.EXE.exe"
    // loses both, but "a.exe.EXE" loses only ".EXE", because the lower-case step has already
    // passed. Mixed case is left alone.
    const Case cases[] = {
        {"PhoneExperienceHost.exe", "PhoneExperienceHost"},
        {"PhoneExperienceHost.EXE", "PhoneExperienceHost"},
        {"PhoneExperienceHost", "PhoneExperienceHost"},
        {"PhoneExperienceHost.Exe", "PhoneExperienceHost.Exe"},
        {"a.EXE.exe", "a"},
        {"a.exe.EXE", "a.exe"},
        {"a.exe.exe", "a.exe"},
        {".exe", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimExe(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace quorvane
