/*
 * Checks the text form of the settings in both directions: a record written as JSON, and JSON laid
 * over a record. Whole records are compared where possible, so a change in a field the test did
 * not mean to touch shows too. The writer is held to fixed bytes and to exact number and string
 * forms. The reader must forgive single bad members but refuse text that is not one JSON object,
 * leaving the record alone. Decoding merges into the record it is given, so start values show
 * through where the text says nothing.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/settings/config_codec.hpp"
#include "app/settings/json_text.hpp"
#include "support/golden_config.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using testing::goldenRecord;
using testing::readBytes;
using testing::testData;

// A byte comparison also fixes key order, indentation, escapes and number forms, so a change in
// one of them shows here even if the text would still read back.
TEST(ConfigCodec, WritesTheGoldenBytes) {
    const auto text = encodeConfig(goldenRecord(), 2);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, readBytes(testData("config_golden.json")));
}

TEST(ConfigCodec, WritesTheDefaultsWithTenPresets) {
    AppConfig config;
    config.normalize();
    const auto text = encodeConfig(config, 2);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, readBytes(testData("config_defaults.json")));
}

TEST(ConfigCodec, ReadsTheGoldenBytesBackToTheSameRecord) {
    AppConfig decoded;
    ASSERT_TRUE(decodeConfig(readBytes(testData("config_golden.json")), decoded));
    EXPECT_EQ(decoded, goldenRecord());
}

TEST(ConfigCodec, CompactFormHasNoLayoutAndReadsBack) {
    AppConfig config = goldenRecord();
    config.Presets.resize(1);
    config.Fingerprints.resize(1);
    config.Fingerprints[0].Frames = {{0.5f, 2}};
    const auto text = encodeConfig(config, 0);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with(
        R"({"configVersion":3,"number":"03-1234-5678","presets":[{"name":"病院","number":"0120-000-000"}],"minimizePhoneLink":false,)"))
        << *text;
    EXPECT_TRUE(text->ends_with(
        R"("fingerprints":[{"name":"混雑アナウンス\u2028終","frames":[[0.5,2]]}]})"))
        << *text;
    AppConfig decoded;
    ASSERT_TRUE(decodeConfig(*text, decoded));
    EXPECT_EQ(decoded, config);
}

// Values at every scale, with every bit pattern of the mantissa, must read back bit for bit:
// doubles in the float64 fields and floats in the fingerprint frames.
TEST(ConfigCodec, RandomNumbersReadBackExactly) {
    std::mt19937_64 random(20240611);
    // Raw 64-bit patterns reach every exponent, where a uniform distribution would cluster near
    // its upper end. Infinities and NaN are drawn again because the encoder refuses them.
    const auto randomDouble = [&] {
        for (;;) {
            const double value = std::bit_cast<double>(random());
            if (std::isfinite(value)) {
                return value;
            }
        }
    };
    const auto randomFloat = [&] {
        for (;;) {
            const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            if (std::isfinite(value)) {
                return value;
            }
        }
    };
    for (int round = 0; round < 200; ++round) {
        AppConfig config;
        config.IntervalSec = randomDouble();
        config.NoProgressTimeout = randomDouble();
        config.RingTimeoutSec = randomDouble();
        config.SilenceDB = randomDouble();
        config.TonalRatio = std::ldexp(static_cast<double>(random() >> 11), -53);  // in [0, 1)
        config.VoiceMinSec = randomDouble();
        config.FPThreshold = randomDouble();
        // The full range of 64-bit integers, negative ones included. Values beyond 2^53 could come
        // back changed if the codec passed them through a double.
        config.MaxAttempts = static_cast<std::int64_t>(random());
        config.Fingerprints.push_back({"r", std::vector<std::vector<float>>(4)});
        for (auto& frame : config.Fingerprints[0].Frames) {
            for (int i = 0; i < 16; ++i) {
                // Odd places are scaled by 2^-120 to reach tiny floats more often: 2^-10 becomes
                // 2^-130, below the smallest normal float 2^-126, and much smaller ones end as
                // zero.
                frame.push_back(i % 2 == 0 ? randomFloat() : std::ldexp(randomFloat(), -120));
            }
        }
        const auto text = encodeConfig(config, 0);
        ASSERT_TRUE(text.has_value());
        AppConfig decoded;
        ASSERT_TRUE(decodeConfig(*text, decoded));
        ASSERT_EQ(decoded, config) << *text;
    }
}

TEST(ConfigCodec, NumbersThatJsonCannotHoldFailTheEncoding) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        AppConfig config;
        config.IntervalSec = bad;
        EXPECT_FALSE(encodeConfig(config, 2).has_value());
    }
    AppConfig config;
    config.Fingerprints = {{"x", {{1.0f, -std::numeric_limits<float>::infinity()}}}};
    const auto result = encodeConfig(config, 2);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.empty());
}

struct DoubleText {
    double value;
    const char* text;
};

// The cases mark where the form changes. Plain digits are used from 1e-6 up to below 1e21, and an
// exponent without padding zeros outside that range. Whole values drop the decimal point, minus
// zero keeps its sign, and `0.1 + 0.2` needs all seventeen digits to read back as the same double.
TEST(FormatNumber, ShortestTextOfDoubles) {
    const DoubleText cases[] = {
        {1.0, "1"},
        {0.55, "0.55"},
        {-50.0, "-50"},
        {0.0, "0"},
        {-0.0, "-0"},
        {15.5, "15.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-300, "1.5e-300"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {123456789012.5, "123456789012.5"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatNumber(c.value), c.text) << c.text;
    }
}

// `formatNumber` must pick its digits for a float, not for the float widened to double: 0.1f would
// then come out as 0.10000000149011612.
TEST(FormatNumber, ShortestTextOfFloatsIsThatOfTheFloat) {
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1"},
        {16.0f, "16"},
        {-1.5f, "-1.5"},
        {1e-7f, "1e-7"},
        {0.3f, "0.3"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {1e21f, "1e+21"},
        {-7.25f, "-7.25"},
        {0.000001f, "0.000001"},
        {12.345678f, "12.345678"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatNumber(value), text) << text;
    }
}

// Of all finite floats, only ±7.038531e-26 come back as their neighbour when their shortest text
// is read as a double and then rounded to float; they are written in full instead.
TEST(FormatNumber, FloatsThatDoubleRoundingWouldChangeAreWrittenInFull) {
    const float value = std::bit_cast<float>(std::uint32_t{0x15ae43fd});
    // Shows the trap itself: the short text, read as a double and cut to float, lands one bit
    // pattern higher, on `fe` instead of `fd`.
    ASSERT_EQ(static_cast<float>(7.038531e-26), std::bit_cast<float>(std::uint32_t{0x15ae43fe}));
    EXPECT_EQ(formatNumber(value), "7.038530691851209e-26");
    EXPECT_EQ(formatNumber(-value), "-7.038530691851209e-26");

    AppConfig config;
    config.Fingerprints = {{"edge", {{value, -value}}}};
    AppConfig decoded;
    ASSERT_TRUE(decodeConfig(encodeConfig(config, 0).value(), decoded));
    EXPECT_EQ(decoded, config);
}

// Angle brackets, the ampersand and the line separators U+2028 and U+2029 are escaped, because
// inside a script they could end it or break a string. The slash, DEL and emoji stay as they are.
TEST(JsonString, EscapesWhatHtmlAndScriptsNeedAndKeepsOtherUnicode) {
    // The control-character text gives its length, 4, since it starts with a zero byte that would
    // otherwise end it. The last cases are a cut-off sequence, an overlong one, a surrogate and a
    // value above U+10FFFF; each byte of them is replaced on its own.
    const std::pair<std::string, std::string> cases[] = {
        {"スマートフォン連携", "\"スマートフォン連携\""},
        {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"行\u2028区切り\u2029", R"("行\u2028区切り\u2029")"},
        {"a\\b/c", R"("a\\b/c")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"😀", "\"😀\""},
        // Bytes that are not UTF-8 each become one replacement character.
        {"a\xff"
         "b",
         R"("a\ufffdb")"},
        {"\xe3\x81", R"("\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        appendJsonString(out, text);
        EXPECT_EQ(out, expected);
    }
}

// Decodes over a copy of `start` and returns it. `EXPECT_TRUE` is needed because the `ASSERT`
// macros return without a value, which this function may not do.
AppConfig decoded(std::string_view text, AppConfig start = {}) {
    EXPECT_TRUE(decodeConfig(text, start)) << text;
    return start;
}

TEST(ConfigDecode, KeysMatchWithoutRegardToCaseAndNestedRecordsMerge) {
    const AppConfig config = decoded(R"({
        "NUMBER": "0312345678",
        "DialMethod": "uri",
        "HANGUPPOS": {"UIANAME": "切る", "Set": true, "X": 7},
        "Presets": [{"NAME": "自宅", "nUmBeR": "1"}],
        "FingerPrints": [{"Name": "a", "FRAMES": [[1, 2]]}],
        "autostartphonelink": false
    })");
    AppConfig expected;
    expected.Number = "0312345678";
    expected.DialMethod = "uri";
    expected.HangupPos.UIAName = "切る";  // the rest of the end-call element stays
    expected.HangupPos.Set = true;
    expected.HangupPos.X = 7;
    expected.Presets = {{"自宅", "1"}};
    expected.Fingerprints = {{"a", {{1, 2}}}};
    expected.AutoStartPL = false;
    EXPECT_EQ(config, expected);
}

TEST(ConfigDecode, LaterKeyWinsWhenTwoDifferOnlyInCase) {
    EXPECT_EQ(decoded(R"({"number": "1", "NUMBER": "2"})").Number, "2");
}

TEST(ConfigDecode, UnknownKeysAreIgnored) {
    AppConfig expected;
    expected.Number = "1";
    EXPECT_EQ(decoded(R"({"unknown": {"x": [1, 2]}, "number": "1", "numbers": "2", "": 3})"),
              expected);
}

// Null means two things here: a list is emptied, while a text or a nested record keeps what it
// had, so the number stays 5.
TEST(ConfigDecode, NullGivesEmptyListsAndLeavesOtherFields) {
    AppConfig start;
    start.Presets = {{"a", "1"}};
    start.Fingerprints = {{"f", {{1}}}};
    start.Number = "5";
    const AppConfig config = decoded(
        R"({"presets": null, "fingerprints": null, "number": null, "numberPos": null})", start);
    AppConfig expected;
    expected.Number = "5";
    EXPECT_EQ(config, expected);
}

struct WrongTypeCase {
    const char* member;                              // one member of a JSON object
    std::function<void(AppConfig&)> expectedChange;  // on top of the defaults
};

// Each member comes with "number": "99", which must be taken whatever happens to the member.
TEST(ConfigDecode, AWrongTypeLeavesOnlyThatFieldUnchanged) {
    // Ranges follow the field's own type. 18446744073709551615 is 2^64 - 1 and does not fit a
    // signed 64-bit count; a fraction is not cut to a whole number, but the whole number 2 is fine
    // for `intervalSec`.
    const WrongTypeCase cases[] = {
        {R"("maxAttempts": "5")", [](AppConfig&) {}},
        {R"("maxAttempts": 1.5)", [](AppConfig&) {}},
        {R"("maxAttempts": 18446744073709551615)", [](AppConfig&) {}},
        {R"("maxAttempts": -3)", [](AppConfig& c) { c.MaxAttempts = -3; }},
        {R"("intervalSec": "2")", [](AppConfig&) {}},
        {R"("intervalSec": true)", [](AppConfig&) {}},
        {R"("intervalSec": 2)", [](AppConfig& c) { c.IntervalSec = 2; }},
        {R"("minimizePhoneLink": 0)", [](AppConfig&) {}},
        {R"("dialMethod": ["click"])", [](AppConfig&) {}},
        {R"("presets": {"name": "a"})", [](AppConfig&) {}},
        {R"("numberPos": [1, 2])", [](AppConfig&) {}},
        {R"("numberPos": {"set": true, "x": 2147483648, "y": -2147483648})",
         [](AppConfig& c) {
             // 2147483648 is one above the largest 32-bit integer, so X keeps its default, while
             // -2147483648 just fits and is taken from the same record.
             c.NumberPos.Set = true;
             c.NumberPos.Y = -2147483648;
         }},
        {R"("numberPos": {"color": -1, "absX": "1", "winTitle": 5, "process": "p.exe"})",
         [](AppConfig& c) { c.NumberPos.Process = "p.exe"; }},
        {R"("numberPos": {"color": 4294967296})", [](AppConfig&) {}},
        {R"("presets": [5, {"name": "a", "number": 1}, null])",
         [](AppConfig& c) {
             c.Presets = {{}, {"a", ""}, {}};
         }},
        {R"("fingerprints": "x")", [](AppConfig&) {}},
        {R"("fingerprints": [{"name": "a", "frames": [[1, "x", 3], null, 7, [1e39, -2.5]]}])",
         [](AppConfig& c) {
             // Bad elements keep their place in the list: text becomes 0, a frame that is no list
             // becomes empty, and 1e39, too large for a float, becomes 0 too.
             c.Fingerprints = {{"a", {{1, 0, 3}, {}, {}, {0, -2.5f}}}};
         }},
        {R"("fingerprints": [{"name": 4, "frames": {}}])",
         [](AppConfig& c) { c.Fingerprints = {detect::Fingerprint{}}; }},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("{") + c.member + R"(, "number": "99"})";
        AppConfig expected;
        expected.Number = "99";
        c.expectedChange(expected);
        EXPECT_EQ(decoded(text), expected) << text;
    }
}

// Editors such as Notepad may put a byte order mark in front; JSON readers may skip it.
TEST(ConfigDecode, AByteOrderMarkIsSkipped) {
    EXPECT_EQ(decoded("\xEF\xBB\xBF{\"number\": \"1\"}").Number, "1");
}

TEST(ConfigDecode, TextThatIsNotAJsonObjectChangesNothing) {
    // Among these are an object cut off after a complete member, a trailing comma and a second
    // value after the first. In some of them `number` comes before the fault, so a decoder that
    // wrote as it went would lose "keep".
    for (const char* text : {"", "not json", "{\"number\": \"1\"", "{} {}", "[]", "null",
                             "\"config\"", "42", "{\"number\": \"1\",}", "\xff"}) {
        AppConfig config;
        config.Number = "keep";
        EXPECT_FALSE(decodeConfig(text, config)) << text;
        EXPECT_EQ(config.Number, "keep");
    }
}

}  // namespace
}  // namespace quorvane
