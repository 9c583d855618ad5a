/*
 * Drives the dialling actions against a fake desktop, helper and clock and compares what they did,
 * step by step. A test sets cfg, queues helper answers, calls dial, enterNumber or callActive, and
 * checks the result and desktop.log, where waits, keys, clicks, opened URIs and helper requests
 * form one sequence. Queued answers are used in turn and the last one repeats. Minimising the call
 * window runs as a background task, so tests that look at it call waitForTasks before reading the
 * log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "unit/app/phone_link/phone_link_fixture.hpp"

namespace quorvane {
namespace {

using namespace testing;

const std::string number = "0312345678";
// A helper request as it appears in the log: the JSON with its keys in alphabetical order, then
// the time allowed for the answer. A changed field or timeout therefore fails the comparison.
const std::string hangupExists =
    R"(helper {"aid":"EndCallButton","cmd":"exists","name":"通話終了","proc":"PhoneExperienceHost"} 4s)";
const std::string buttonExists =
    R"(helper {"aid":"CallButton","cmd":"exists","name":"","proc":""} 4s)";
const std::string buttonInvoke =
    R"(helper {"aid":"CallButton","cmd":"invoke","name":"","proc":""} 6s)";
const std::string fieldSetText =
    R"(helper {"aid":"NumberBox","cmd":"settext","name":"","proc":"","text":"0312345678"} 6s)";
const std::string fieldExists =
    R"(helper {"aid":"NumberBox","cmd":"exists","name":"","proc":""} 4s)";
const std::string plDial =
    R"(helper {"cmd":"pl_dial","digits":"0312345678","keys":"","minimize":true} 20s)";
const std::string minimizeCallWindow = R"(helper {"action":"min","cmd":"pl_callwin"} 5s)";

// Selects what the field holds and deletes it before the digits are typed. This has to stay below
// number, since globals in one file are initialised from top to bottom.
const std::vector<std::string> clearAndType =
    std::vector<std::string>{"wait 80", ctrlA, "wait 40", backspace, "wait 40"} +
    typedLines(number);

// The number field in Phone Link's window at client (20, 30): on the screen at (120, 80).
ScreenPoint numberField() {
    // The recorded screen position (520, 330) deliberately disagrees with the window's present
    // place. A click at (120, 80) therefore proves that the position inside the window was used,
    // with the client area starting at (100, 50).
    return recordedAt(20, 30, 520, 330, "スマートフォン連携");
}
// Without coordinates the element id is the only way to the field, so there is nothing to fall
// back on when the helper cannot find it.
ScreenPoint numberElement(bool withCoordinates) {
    ScreenPoint p = withCoordinates ? numberField() : ScreenPoint{};
    p.UseUIA = true;
    p.UIAId = "NumberBox";
    // The expected requests carry an empty "proc".
    p.Process.clear();
    return p;
}

class Dial : public PhoneLinkFixture {
  protected:
    void expectError(const std::expected<void, Error>& result, const std::string& message) {
        // A failed ASSERT leaves only this helper, not the calling test; it is here so that
        // error() is not read from a successful result.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, message);
    }
};

// --- "uri" ---

struct UriCase {
    std::string name;
    std::string uriTemplate;
    std::string uri;
};

// googletest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const UriCase& c, std::ostream* os) {
    *os << c.name;
}

class DialUri : public Dial, public ::testing::WithParamInterface<UriCase> {};

TEST_P(DialUri, OpensTheTemplateWithTheNumberInEveryPlaceholder) {
    cfg.DialMethod = "uri";
    cfg.URITemplate = GetParam().uriTemplate;
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    // No call button recorded: nothing to confirm.
    EXPECT_EQ(desktop.log, std::vector<std::string>{"open " + GetParam().uri});
    EXPECT_THAT(logged(), ::testing::Contains(GetParam().uri + " を開きました"));
}

// Test names may contain only letters, digits and underscores, so a case needs a name of its own
// beside its template.
INSTANTIATE_TEST_SUITE_P(Templates, DialUri,
                         ::testing::Values(UriCase{"Default", "tel:{number}", "tel:0312345678"},
                                           UriCase{"Twice", "tel:{number};ext={number}",
                                                   "tel:0312345678;ext=0312345678"},
                                           UriCase{"Adjacent", "tel:{number}{number}",
                                                   "tel:03123456780312345678"},
                                           UriCase{"SipWithHost", "SIP:{number}@example.jp",
                                                   "SIP:0312345678@example.jp"}),
                         [](const auto& info) { return info.param.name; });

// A template or number outside the telephone rule never reaches the shell, whatever the page
// or config.json let through.
TEST_F(Dial, UriOutsideTheTelephoneRuleIsRefusedBeforeTheShell) {
    // The scheme is checked before the placeholder: the first template also lacks {number}, yet
    // the message is about the scheme. The last case has a good template and is refused for the #
    // in the number.
    const struct {
        const char* uriTemplate;
        const char* number;
        const char* message;
    } cases[] = {
        {"C:\\Windows\\System32\\cmd.exe", "0312345678",
         "URI テンプレートは tel:、callto:、sip: のいずれかで始めてください"},
        {"search-ms:query={number}", "0312345678",
         "URI テンプレートは tel:、callto:、sip: のいずれかで始めてください"},
        {"tel:117", "0312345678", "URI テンプレートに {number} を含めてください"},
        {"tel:{number}", "0312345678#",
         "tel: リンクで発信できるのは数字と + だけの番号です（0312345678#）"},
    };
    for (const auto& c : cases) {
        // Keeps a failing case from making the later ones fail too.
        desktop.log.clear();
        cfg.DialMethod = "uri";
        cfg.URITemplate = c.uriTemplate;
        expectError(actions.dial(cfg, c.number), c.message);
        EXPECT_THAT(desktop.log, ::testing::IsEmpty()) << c.uriTemplate;
    }
}

TEST_F(Dial, UriThatCannotBeOpenedNamesTheUriAndTheReason) {
    cfg.DialMethod = "uri";
    desktop.openFails = Error{"アプリケーションが関連付けられていません。"};
    expectError(actions.dial(cfg, number),
                "tel:0312345678 を開けません（アプリケーションが関連付けられていません。）。"
                "既定のアプリで TEL がスマートフォン連携に関連付けられているか確認してください");
    EXPECT_EQ(desktop.log, std::vector<std::string>{"open tel:0312345678"});
    // The success line may be logged only after the open has succeeded.
    EXPECT_THAT(logged(), ::testing::Not(::testing::Contains("tel:0312345678 を開きました")));
}

TEST_F(Dial, UriWithoutConfirmationPressesNothing) {
    cfg.DialMethod = "uri";
    cfg.URIConfirmClick = false;
    // A button is recorded, so only the switched-off setting can be what stops the press.
    cfg.CallBtnPos = element("CallButton");
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    EXPECT_EQ(desktop.log, std::vector<std::string>{"open tel:0312345678"});
}

TEST_F(Dial, UriConfirmationPressesNothingWhenTheCallWindowIsUp) {
    cfg.DialMethod = "uri";
    cfg.CallBtnPos = element("CallButton");
    // The call window already shows at the first look after 900 ms, so the button is neither
    // looked for nor pressed.
    helper.answer("exists EndCallButton", {found(true)});
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    EXPECT_EQ(desktop.log,
              (std::vector<std::string>{"open tel:0312345678", "wait 900", hangupExists}));
}

TEST_F(Dial, UriConfirmationPressesTheButtonAfterTheDeadlineAndReportsItsError) {
    cfg.DialMethod = "uri";
    cfg.CallBtnPos = element("CallButton");
    helper.answer("exists", {found(false)});
    helper.answer("invoke", {failed("notfound")});

    expectError(actions.dial(cfg, number), "「発信ボタン」が見つかりません");

    std::vector<std::string> expected{"open tel:0312345678", "wait 900"};
    // The looks start at 900 ms and are 250 ms apart. The seventh, at 2.4 s, is still within the
    // deadline, and the wait after it ends at 900 + 7 × 250 = 2650 ms, which is past it.
    for (int poll = 0; poll < 7; ++poll) {  // at 0.9 s, 1.15 s ... 2.4 s
        expected = expected + std::vector<std::string>{hangupExists, buttonExists, "wait 250"};
    }
    // The call window is checked once more directly before the press, so a call that has started
    // in the meantime is not disturbed by it.
    expected = expected + std::vector<std::string>{hangupExists, buttonInvoke};
    EXPECT_EQ(desktop.log, expected);
    EXPECT_EQ(clock.elapsed(), 2650ms);
}

TEST_F(Dial, UriConfirmationPressesTheButtonAsSoonAsItShows) {
    cfg.DialMethod = "uri";
    cfg.CallBtnPos = element("CallButton");
    helper.answer("exists EndCallButton", {found(false)});
    // Absent at the first look and present at the second, so one wait of 250 ms separates them.
    // The press then follows without using up the rest of the deadline, but still after a last
    // check for the call window.
    helper.answer("exists CallButton", {found(false), found(true)});
    helper.answer("invoke", {ok()});

    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    EXPECT_EQ(desktop.log,
              (std::vector<std::string>{"open tel:0312345678", "wait 900", hangupExists,
                                        buttonExists, "wait 250", hangupExists, buttonExists,
                                        hangupExists, buttonInvoke}));
}

TEST_F(Dial, UriConfirmationClicksARecordedButtonWhenTheCallWindowStaysAway) {
    cfg.DialMethod = "uri";
    cfg.CallBtnPos = recordedAt(30, 40, 530, 340, "スマートフォン連携");
    helper.answer("exists", {found(false)});

    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    std::vector<std::string> expected{"open tel:0312345678", "wait 900"};
    for (int poll = 0; poll < 7; ++poll) {
        // A button known only by its coordinates cannot be asked whether it is showing, so each
        // round asks only about the call window and the click waits for the deadline.
        expected = expected + std::vector<std::string>{hangupExists, "wait 250"};
    }
    expected = expected + std::vector<std::string>{hangupExists} + focusLines(other, phoneLink) +
               clickLines(130, 90);
    EXPECT_EQ(desktop.log, expected);
}

// --- "auto" ---

struct AutoErrorCase {
    std::string name;
    FakeHelper::Answer answer;
    std::string message;
};

void PrintTo(const AutoErrorCase& c, std::ostream* os) {
    *os << c.name;
}

uiaResp mismatch() {
    uiaResp resp = failed("mismatch");
    // The text that Phone Link's field showed after the entry; the message quotes it so that the
    // user sees what went wrong.
    resp.Acc = "03123";
    return resp;
}

class DialAutoError : public Dial, public ::testing::WithParamInterface<AutoErrorCase> {};

TEST_P(DialAutoError, ShowsTheUsersMessageAndStartsNoMinimising) {
    helper.answer("pl_dial", {GetParam().answer});
    expectError(actions.dial(cfg, number), GetParam().message);
    // A minimising task started by mistake would add its lines to the log later; waiting first
    // makes sure the comparison would catch it.
    actions.waitForTasks();
    EXPECT_EQ(desktop.log, std::vector<std::string>{plDial});
}

// Known codes become a message for the user, an unknown one passes through unchanged, and an
// unreachable helper gets a prefix before its own text.
INSTANTIATE_TEST_SUITE_P(
    Codes, DialAutoError,
    ::testing::Values(
        AutoErrorCase{"NoWindow", failed("nowindow"),
                      "スマートフォン連携が起動していないか、［通話］画面が見つかりません。"
                      "スマートフォン連携を起動してください"},
        AutoErrorCase{"NoSite", failed("nosite"),
                      "スマートフォン連携の入力先が見つかりません。"
                      "スマートフォン連携を一度表示してから再度お試しください"},
        AutoErrorCase{"Mismatch", mismatch(), "番号を正しく入力できませんでした（表示: 03123）"},
        AutoErrorCase{"InCall", failed("incall"), "スマートフォン連携で通話中です"},
        AutoErrorCase{"NoNumber", failed("nonumber"), "電話番号が空です"},
        AutoErrorCase{"UnknownCodeAsItIs", failed("Exception calling \"Invoke\": boom"),
                      "Exception calling \"Invoke\": boom"},
        AutoErrorCase{"HelperDown", helperDown(),
                      "UI オートメーションが使えません: UI オートメーションが応答しません"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Dial, AutoSendsWhetherToMinimisePhoneLink) {
    cfg.MinimizePhoneLink = false;
    // With this off no background task follows, so the dial request is the only line in the log.
    cfg.MinimizeCallWin = false;
    helper.answer("pl_dial", {ok()});
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    actions.waitForTasks();
    EXPECT_EQ(
        desktop.log,
        std::vector<std::string>{
            R"(helper {"cmd":"pl_dial","digits":"0312345678","keys":"","minimize":false} 20s)"});
}

TEST_F(Dial, AutoKeepsTheFormOfDigitsPhoneLinkTookAndLogsEachChange) {
    // Keeps the list of requests to the dialling ones, so that back() below is the last dial.
    cfg.MinimizeCallWin = false;
    uiaResp keyDowns = ok();
    keyDowns.Keys = "keydown";
    uiaResp characters = ok();
    characters.Keys = "char";
    helper.answer("pl_dial", {keyDowns, keyDowns, ok(), characters});
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(actions.dial(cfg, number).has_value());
    }
    std::vector<std::string> asked;
    for (const auto& request : helper.requests()) {
        // The default "?" tells a request without the key apart from one that sends it empty, as
        // the first dial does.
        asked.push_back(request.json.value("keys", "?"));
    }
    // An answer that names no form (an older helper) changes nothing.
    EXPECT_EQ(asked, (std::vector<std::string>{"", "keydown", "keydown", "keydown"}));
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    // The fourth answer named "char", so the fifth dial is the first to ask for it. The form is
    // logged when it changes, which gives two lines for five dials.
    EXPECT_EQ(helper.requests().back().json.value("keys", "?"), "char");
    EXPECT_THAT(logged(), ::testing::ElementsAre(
                              "スマートフォン連携には番号をキー入力（WM_KEYDOWN）で送ります",
                              "スマートフォン連携には番号を文字入力（WM_CHAR）で送ります"));
}

TEST_F(Dial, AutoMinimisesTheCallWindowUntilTheFirstSuccess) {
    helper.answer("pl_dial", {ok()});
    // Neither an unreachable helper nor a missing call window ends the attempts; the first success
    // does, so there is no fourth.
    helper.answer("pl_callwin min", {helperDown(), failed("nocallwindow"), ok()});

    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    actions.waitForTasks();

    EXPECT_EQ(desktop.log,
              (std::vector<std::string>{plDial, "wait 300", minimizeCallWindow, "wait 300",
                                        minimizeCallWindow, "wait 300", minimizeCallWindow}));
}

TEST_F(Dial, AutoStopsMinimisingAfterSixSeconds) {
    helper.answer("pl_dial", {ok()});
    helper.answer("pl_callwin", {failed("nocallwindow")});

    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    actions.waitForTasks();

    std::vector<std::chrono::nanoseconds> sent;
    for (const auto& request : helper.requests()) {
        if (request.json.value("cmd", "") == "pl_callwin") {
            sent.push_back(request.at);
        }
    }
    // One attempt every 300 ms up to and including 6 s: 20 × 300 ms = 6000 ms.
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent.front(), 300ms);
    EXPECT_EQ(sent.back(), 6000ms);
}

// --- "click" ---

TEST_F(Dial, ClickWithoutPhoneLinkTypesNothing) {
    cfg.DialMethod = "click";
    cfg.NumberPos = numberField();
    // Takes Phone Link's window off the fake desktop. Digits typed now would land in some other
    // window, so the action must stop before the first key.
    desktop.windows.erase(desktop.windows.begin() + 1);
    expectError(actions.dial(cfg, number),
                "スマートフォン連携のウィンドウが見つかりません。"
                "起動して［通話］画面を表示してください");
    EXPECT_THAT(desktop.log, ::testing::IsEmpty());
}

TEST_F(Dial, ClickWithoutCallButtonTypesTheNumberAndPressesEnter) {
    cfg.DialMethod = "click";
    cfg.NumberPos = numberField();
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    // The click on the field has already brought Phone Link forward for the Enter key.
    EXPECT_EQ(desktop.log, focusLines(other, phoneLink) + clickLines(120, 80) + clearAndType +
                               std::vector<std::string>({"wait 150", enterKey}));
}

TEST_F(Dial, ClickPressesARecordedCallButton) {
    cfg.DialMethod = "click";
    cfg.NumberPos = numberField();
    cfg.CallBtnPos = recordedAt(30, 40, 530, 340, "スマートフォン連携");
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    // The click takes the place of the Enter key. Phone Link was brought forward for the number
    // field, so the focus steps do not appear a second time.
    EXPECT_EQ(desktop.log, focusLines(other, phoneLink) + clickLines(120, 80) + clearAndType +
                               std::vector<std::string>{"wait 150"} + clickLines(130, 90));
}

TEST_F(Dial, ClickReportsTheCallButtonsError) {
    cfg.DialMethod = "click";
    cfg.NumberPos = numberElement(false);
    cfg.CallBtnPos = element("CallButton");
    helper.answer("settext", {ok()});
    helper.answer("invoke", {failed("notfound")});
    expectError(actions.dial(cfg, number), "「発信ボタン」が見つかりません");
    // The number is already in the field when the press fails; the error of the press is what dial
    // returns, and Enter is not tried instead.
    EXPECT_EQ(desktop.log, (std::vector<std::string>{fieldSetText, "wait 150", buttonInvoke}));
}

class DialOtherMethod : public Dial, public ::testing::WithParamInterface<std::string> {};

// The method names are matched exactly, including case: "Auto" and "URI" are not "auto" and "uri",
// and like an empty or unknown name they end up at dialling by clicks.
TEST_P(DialOtherMethod, DialsByClicks) {
    cfg.DialMethod = GetParam();
    cfg.NumberPos = numberElement(false);
    helper.answer("settext", {ok()});
    ASSERT_TRUE(actions.dial(cfg, number).has_value());
    // The text is set without a keystroke; Phone Link is brought forward for the Enter key.
    EXPECT_EQ(desktop.log, std::vector<std::string>({fieldSetText, "wait 150"}) +
                               focusLines(other, phoneLink) + std::vector<std::string>{enterKey});
}

INSTANTIATE_TEST_SUITE_P(Methods, DialOtherMethod,
                         ::testing::Values("click", "", "Auto", "URI", "tel"));

// --- number entry ---

struct EntryCase {
    std::string name;
    ScreenPoint field;
    // True means that the helper only locates the field and the digits are typed; false lets the
    // helper set the text first.
    bool typeNumber;
    // Applies only where digits are typed: the select-and-delete keys come first or are left out.
    bool clearBefore;
    FakeHelper::Answer setText;
    FakeHelper::Answer exists;
    // The complete log in order; empty means that nothing at all may be done.
    std::vector<std::string> trace;
    std::string error;  // empty: success
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<EntryCase> entryCases() {
    const auto focus = focusLines(PhoneLinkFixture::other, PhoneLinkFixture::phoneLink);
    // Even without clearing, the 80 ms pause between the click and the first digit stays.
    const auto typeOnly = std::vector<std::string>{"wait 80"} + typedLines(number);
    // The places to click are tried in a fixed order: where the helper reports the element, here
    // (300, 400), then the recorded coordinates, which come out as (120, 80), and otherwise an
    // error. An element found without a position counts as not located. With no coordinates, a
    // field that settext reports as "notfound" gets the longer advice to open the call screen,
    // whereas an unreachable helper gets the short message.
    return {
        {"TextSetWithoutKeys", numberElement(true), false, true, ok(), ok(), {fieldSetText}, ""},
        {"NoValuePatternClickedAtTheElement", numberElement(false), false, true,
         withElementAt(failed("novalue"), 300, 400), ok(),
         std::vector<std::string>{fieldSetText} + focus + clickLines(300, 400) + clearAndType, ""},
        {"NotFoundWithoutCoordinates",
         numberElement(false),
         false,
         true,
         failed("notfound"),
         ok(),
         {fieldSetText},
         "番号入力欄が見つかりません。スマートフォン連携の［通話］画面を開いてください"},
        {"NotFoundWithCoordinates", numberElement(true), false, true, failed("notfound"), ok(),
         std::vector<std::string>{fieldSetText} + focus + clickLines(120, 80) + clearAndType, ""},
        {"HelperDownWithCoordinates", numberElement(true), false, false, helperDown(), ok(),
         std::vector<std::string>{fieldSetText} + focus + clickLines(120, 80) + typeOnly, ""},
        {"HelperDownWithoutCoordinates",
         numberElement(false),
         false,
         true,
         helperDown(),
         ok(),
         {fieldSetText},
         "番号入力欄が見つかりません"},
        {"TypedIntoTheFoundElement", numberElement(true), true, true, ok(),
         withElementAt(found(true), 300, 400),
         std::vector<std::string>{fieldExists} + focus + clickLines(300, 400) + clearAndType, ""},
        {"TypedWithoutClearing", numberElement(false), true, false, ok(),
         withElementAt(found(true), 300, 400),
         std::vector<std::string>{fieldExists} + focus + clickLines(300, 400) + typeOnly, ""},
        {"TypedAtCoordinatesWhenTheElementIsGone", numberElement(true), true, true, ok(),
         found(false),
         std::vector<std::string>{fieldExists} + focus + clickLines(120, 80) + clearAndType, ""},
        {"TypedElementNotFoundWithoutCoordinates",
         numberElement(false),
         true,
         true,
         ok(),
         found(false),
         {fieldExists},
         "番号入力欄が見つかりません"},
        {"FoundWithoutPositionWithoutCoordinates",
         numberElement(false),
         true,
         true,
         ok(),
         found(true),
         {fieldExists},
         "番号入力欄が見つかりません"},
        {"CoordinatesOnly", numberField(), false, true, ok(), ok(),
         focus + clickLines(120, 80) + clearAndType, ""},
        {"NothingRecorded", ScreenPoint{}, false, true, ok(), ok(), {}, "番号入力欄が未設定です"},
    };
}

class EnterNumber : public Dial, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EnterNumber, SetsOrTypesTheNumber) {
    const EntryCase& c = GetParam();
    cfg.NumberPos = c.field;
    cfg.TypeNumber = c.typeNumber;
    cfg.ClearBefore = c.clearBefore;
    // Both answers are prepared in each case, and the trace shows which request was really made.
    helper.answer("settext", {c.setText});
    helper.answer("exists", {c.exists});

    const auto result = actions.enterNumber(cfg, number);

    if (c.error.empty()) {
        // The message is evaluated only when the expectation fails, so error() is not read from a
        // successful result.
        EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
        expectError(result, c.error);
    }
    EXPECT_EQ(desktop.log, c.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnterNumber, ::testing::ValuesIn(entryCases()),
                         [](const auto& info) { return info.param.name; });

// --- call window ---

struct CallActiveCase {
    std::string name;
    ScreenPoint hangup;
    bool pixelCheck;
    FakeHelper::Answer exists;
    // Left empty, the pixel cannot be read on the fake desktop.
    std::optional<Color> pixelAt140x110;  // the point's place in Phone Link's window
    std::optional<Color> pixelAt700x500;  // its recorded screen position
    // 1 means a call is up, 0 that none is, and -1 that it cannot be told.
    int expected;
};

void PrintTo(const CallActiveCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr Color buttonRed = 0x2030C0;

ScreenPoint redButton(std::string title) {
    // The two positions differ, so a test can tell whether the pixel was read inside the window,
    // at (140, 110), or at the recorded screen place (700, 500).
    ScreenPoint p = recordedAt(40, 60, 700, 500, std::move(title));
    p.Color = buttonRed;
    return p;
}

std::vector<CallActiveCase> callActiveCases() {
    const ScreenPoint inWindow = redButton("スマートフォン連携");
    // A recorded element decides alone: with it absent or the helper failing, the matching pixel
    // is not consulted. For pixels, a channel may differ by up to 36, or 0x24: 0x20, 0x30 and 0xC0
    // become 0x44, 0x54 and 0xE4, which still match, while 0xE5 is 37 away and does not. If no
    // window has the recorded title, the recorded screen place is read; the black pixel at the
    // other place shows that it is not used.
    return {
        {"ElementFound", endCallPoint(), false, found(true), {}, {}, 1},
        {"ElementAbsent", endCallPoint(), true, found(false), buttonRed, {}, 0},
        {"ElementNotOk", endCallPoint(), true, failed("boom"), buttonRed, {}, -1},
        {"HelperDown", endCallPoint(), true, helperDown(), buttonRed, {}, -1},
        {"PixelSame", inWindow, true, found(false), buttonRed, {}, 1},
        {"PixelWithin36", inWindow, true, found(false), 0x4454E4, {}, 1},
        {"PixelOneChannelOff37", inWindow, true, found(false), 0x2030E5, {}, 0},
        {"PixelAtRecordedPlaceWhenTheWindowIsGone", redButton("閉じたウィンドウ"), true, ok(),
         0x000000, buttonRed, 1},
        {"PixelUnreadable", inWindow, true, ok(), {}, {}, -1},
        {"PixelCheckOff", inWindow, false, ok(), buttonRed, {}, -1},
        {"NothingRecorded", ScreenPoint{}, true, ok(), buttonRed, {}, -1},
    };
}

class CallActive : public Dial, public ::testing::WithParamInterface<CallActiveCase> {};

TEST_P(CallActive, AnswersFromTheElementOrThePixel) {
    const CallActiveCase& c = GetParam();
    cfg.HangupPos = c.hangup;
    cfg.CallEndPixelCheck = c.pixelCheck;
    helper.answer("exists", {c.exists});
    // Only pixels given by the case are put on the desktop.
    if (c.pixelAt140x110) {
        desktop.pixels[{140, 110}] = *c.pixelAt140x110;
    }
    if (c.pixelAt700x500) {
        desktop.pixels[{700, 500}] = *c.pixelAt700x500;
    }
    EXPECT_EQ(actions.callActive(cfg), c.expected);
    // Only an element is asked of the helper.
    EXPECT_EQ(helper.requests().size(), c.hangup.UseUIA ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallActive, ::testing::ValuesIn(callActiveCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
