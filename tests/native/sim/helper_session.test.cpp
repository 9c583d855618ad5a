// The helper's line protocol answered from the simulated Phone Link: every command, its response
// record and its error codes, as the PowerShell script gives them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/helper/uia_protocol.hpp"
#include "native/sim/sim_fixture.hpp"
#include "sim/helper_session.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;
using namespace layout;
using Json = nlohmann::json;

// Sends JSON request lines to a SimHelperSession that works on a simulated Phone Link, and checks
// the raw or decoded answers and what they did to the simulation. A test first calls start, or
// builds the session itself, because session is null until then; after that raw sends a request
// and ask also decodes the answer. The session's waits go through a callback that adds them to
// slept and moves the simulation's clock, so no real time passes and waits can be compared to the
// millisecond. Tests that run several timed requests set slept back to zero between them.
class SimHelperTest : public testing::SimPhoneLinkTest {
  protected:
    // Builds the simulation before the session, since the session is constructed over phoneLink.
    // It may be called again within one test to begin afresh with other options: the old session
    // is replaced, but slept keeps its sum. An empty titlePart puts no condition on window titles.
    void start(std::string_view scenario, PhoneLinkOptions options = {},
               std::string procName = "PhoneExperienceHost", std::string titlePart = "") {
        build(scenario, std::move(options));
        session =
            std::make_unique<SimHelperSession>(phoneLink, std::move(procName), std::move(titlePart),
                                               [this](std::chrono::milliseconds ms) {
                                                   // Both lines are needed: slept is what the tests
                                                   // compare, while the clock lets the simulation move
                                                   // on during a wait, for example until a page that
                                                   // was selected has appeared.
                                                   slept += ms;
                                                   clock->advance(ms);
                                               });
    }

    // Sends one request and returns the raw response line.
    std::string raw(const Json& request) {
        // A blank line gets no answer, so the result is optional. Requests sent from here must be
        // answered: a missing answer is recorded as a failure, and the empty string returned keeps
        // the test from reading an empty optional.
        const auto line = session->answer(request.dump());
        EXPECT_TRUE(line.has_value());
        return line.value_or("");
    }

    // Decoding loses the order of the keys and the exact spelling of the text, so tests about
    // those take the line from raw instead.
    uiaResp ask(const Json& request) { return decodeUiaResp(raw(request)); }

    std::unique_ptr<SimHelperSession> session;
    // Sum of the waits asked for by the session since the test began or last set it to zero. Time
    // that a test passes with clock->advance is not in it.
    std::chrono::milliseconds slept{0};
};

class SimHelperProtocol : public SimHelperTest {};

TEST_F(SimHelperProtocol, AnswersEveryLineButBlankOnesAndReportsBadOnes) {
    start("busy");
    const uiaResp ready = decodeUiaResp(session->readyLine());
    EXPECT_TRUE(ready.OK);
    EXPECT_TRUE(ready.Ready);
    EXPECT_EQ(ready.Lang, "FullLanguage");
    EXPECT_TRUE(ready.Timing.starts_with("asm=")) << ready.Timing;

    // Blank means empty or whitespace only. Such a line yields no response record at all, not even
    // an error.
    EXPECT_FALSE(session->answer("   \t").has_value());
    EXPECT_FALSE(session->answer("").has_value());
    // Every answer ends with the milliseconds its request took.
    EXPECT_EQ(session->answer(R"({"cmd":"ping"})"), R"({"ok":true,"ms":0})");
    // Four ways to miss a command: no cmd key, a known name in the wrong letter case, a name that
    // does not exist, and valid JSON that is not an object. They share one error, distinct from
    // the one for text that cannot be parsed.
    for (const char* unknown : {R"({})", R"({"cmd":"PING"})", R"({"cmd":"dial"})", "[1,2]", "7"}) {
        EXPECT_EQ(session->answer(unknown), R"({"ok":false,"error":"unknown command","ms":0})")
            << unknown;
    }
    // A line that is not JSON is still answered, so the session goes on after it. Only a part of
    // the message is compared, as the rest is the parser's own wording.
    const uiaResp broken = decodeUiaResp(*session->answer("{not json"));
    EXPECT_FALSE(broken.OK);
    EXPECT_NE(broken.Error.find("parse error"), std::string::npos) << broken.Error;
    // A request that fails while it is handled answers with the failure's message.
    const uiaResp badPoint = ask({{"cmd", "point"}, {"x", "left"}, {"y", 3}});
    EXPECT_FALSE(badPoint.OK);
    // System.Double is the .NET type that a PowerShell conversion error names when text such as
    // "left" cannot become a number.
    EXPECT_NE(badPoint.Error.find("System.Double"), std::string::npos) << badPoint.Error;
}

// Makes its own session instead of calling start, because it needs an AnswerDelay and a list of
// the single waits; a sum could not show which wait came first.
TEST_F(SimHelperProtocol, EachAnsweredLineWaitsItsDelayFirst) {
    build("busy");
    std::vector<std::chrono::milliseconds> sleeps;
    session = std::make_unique<SimHelperSession>(
        phoneLink, "PhoneExperienceHost", "",
        [&](std::chrono::milliseconds ms) {
            sleeps.push_back(ms);
            clock->advance(ms);
        },
        AnswerDelay{200ms, 100ms, 1500ms, 8});
    EXPECT_FALSE(session->answer("  ").has_value());
    // Nothing has been asked of the sleep callback yet, so the blank line was dropped before the
    // delay was drawn.
    EXPECT_TRUE(sleeps.empty());  // no answer, no delay
    int slow = 0;
    // 200 answers give about 25 slow ones at one in eight. With independent draws, the chance of
    // seeing none is (7/8)^200, far below one in a billion, so the check for at least one slow
    // answer does not fail by bad luck.
    for (int i = 0; i < 200; ++i) {
        const auto answer = session->answer(R"({"cmd":"ping"})");
        // Has to be an ASSERT: front() on an empty vector is undefined. Exactly one wait also
        // shows that ping adds none of its own.
        ASSERT_EQ(sleeps.size(), 1u);
        const auto d = sleeps.front();
        // The time reported includes the delay. As the clock moves only through the sleep callback
        // here, the match is exact: a delay of 230 ms must give {"ok":true,"ms":230}.
        ASSERT_EQ(answer, R"({"ok":true,"ms":)" + std::to_string(d.count()) + "}");
        // The two ranges follow from the AnswerDelay above: 200 ms give or take 100 for a usual
        // answer, and 1500 ms give or take the same 100 for a slow one. Anything between 300 and
        // 1400 ms is wrong.
        EXPECT_TRUE((d >= 100ms && d <= 300ms) || (d >= 1400ms && d <= 1600ms)) << d.count();
        slow += d >= 1400ms ? 1 : 0;
        // Keeps the count at one for each pass, and leaves the list empty for the dial below,
        // whose first entry must be the delay.
        sleeps.clear();
    }
    EXPECT_GT(slow, 0);  // one in eight on average
    // The delay comes before the command's own waits.
    ASSERT_TRUE(ask({{"cmd", "pl_dial"}, {"digits", "0312345678"}}).OK);
    // Guards the reads of the first two entries below.
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_GE(sleeps.front(), 100ms);
    // The wait after clearing the display, which is the first that pl_dial makes when it is not
    // asked to minimise.
    EXPECT_EQ(sleeps[1], 150ms);
}

TEST_F(SimHelperProtocol, WritesEveryCharacterOutsideAsciiAsLowerCaseEscapes) {
    start("busy");
    postNumber("0312345678");
    // The request names only the id, so the Japanese name in the answer comes from the simulated
    // button and not from an echo of the request.
    const std::string line = raw({{"cmd", "exists"}, {"aid", "EndCallButton"}, {"name", ""}});
    // The raw line is searched because decoding would turn the escapes back into text, and then
    // neither their form nor their letter case could be seen.
    EXPECT_NE(line.find(R"("name":"\u901a\u8a71\u7d42\u4e86")"), std::string::npos) << line;
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there,
    // compare as less than 0x80 and pass unnoticed.
    EXPECT_TRUE(std::all_of(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

class SimHelperPhoneLink : public SimHelperTest {};

TEST_F(SimHelperPhoneLink, StateTellsWhatPhoneLinkShows) {
    start("ring", {.running = false, .linked = false, .startDelay = 1s});
    uiaResp state = ask({{"cmd", "pl_state"}});
    EXPECT_TRUE(state.OK);
    EXPECT_FALSE(state.Window);
    EXPECT_FALSE(state.Main);

    phoneLink->launch();
    // Passes the start delay of 1 s. The clock is moved directly, so this time does not count in
    // slept.
    clock->advance(1s);
    state = ask({{"cmd", "pl_state"}, {"selectCalls", true}});
    EXPECT_TRUE(state.Window);  // running without a linked phone: no Calls page
    EXPECT_FALSE(state.Main);
    EXPECT_FALSE(state.Keypad);

    phoneLink->linkPhone();
    // Leaves the Calls page, so that the next two requests show the difference selectCalls makes:
    // without it pl_state reports the missing keypad and changes nothing.
    EXPECT_TRUE(phoneLink->select(kMainWindow, "PhotosNodeAutomationId"));
    state = ask({{"cmd", "pl_state"}});
    EXPECT_TRUE(state.Main);
    EXPECT_TRUE(state.Site);
    EXPECT_FALSE(state.Keypad);
    // Still zero although an earlier request had selectCalls set: with no phone linked there was
    // no Calls page to select, and nothing was waited for.
    EXPECT_EQ(slept, 0ms);
    state = ask({{"cmd", "pl_state"}, {"selectCalls", true}});
    EXPECT_TRUE(state.Keypad);
    // Selecting the Calls page is followed by a wait for it, which is why the keypad is reported
    // in the same answer.
    EXPECT_EQ(slept, 400ms);
    EXPECT_FALSE(state.Iconic);
    EXPECT_FALSE(state.InCall);
    EXPECT_EQ(state.CallText, "");

    postNumber("0312345678");
    // Minimises the main window, not the call window. InCall and the text must still be reported,
    // so they cannot depend on the main window being on screen.
    phoneLink->minimize(kMainWindow);
    state = ask({{"cmd", "pl_state"}});
    EXPECT_TRUE(state.Iconic);
    EXPECT_TRUE(state.InCall);
    // Number and status joined by " / ", both read from the call window.
    EXPECT_EQ(state.CallText, "0312345678 / 呼び出し中…");
    // The keys come in the script's order.
    const std::string line = raw({{"cmd", "pl_state"}});
    // Looks at the start of the raw line because nlohmann::json sorts the keys of an object by
    // default, so a parsed record could not show the order in which they were written.
    EXPECT_TRUE(line.starts_with(
        R"({"ok":true,"window":true,"main":true,"iconic":true,"site":true,"keypad":true,"inCall":true,"callText":)"))
        << line;
}

TEST_F(SimHelperPhoneLink, DialTypesOnlyTheDigitsChecksThemAndCalls) {
    start("busy");
    // Hyphen, space and brackets are dropped before typing, so "03-1234 (5678)" becomes the ten
    // digits 0312345678.
    const uiaResp dialled = ask({{"cmd", "pl_dial"}, {"digits", "03-1234 (5678)"}});
    EXPECT_TRUE(dialled.OK) << dialled.Error;
    // The display as read back before the call was placed. It cannot be read afterwards, since the
    // keypad is empty again once a call starts.
    EXPECT_EQ(dialled.Acc, "0312345678");
    const auto call = phoneLink->call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->number, "0312345678");
    EXPECT_FALSE(phoneLink->isMinimized(kMainWindow));
    // Clearing, then 15 ms per character, then one display check.
    EXPECT_EQ(slept, 150ms + 10 * 15ms + 100ms);

    // The first call is still up. Dialling is refused with a code of its own and the number of
    // calls placed stays at one.
    const uiaResp busy = ask({{"cmd", "pl_dial"}, {"digits", "0120"}});
    EXPECT_FALSE(busy.OK);
    EXPECT_EQ(busy.Error, "incall");
    EXPECT_EQ(phoneLink->callsPlaced(), 1);
}

TEST_F(SimHelperPhoneLink, DialMinimisesFirstWhenAskedAndHasATestModeThatClearsInstead) {
    start("busy");
    // With noenter the number is typed and checked but not called. The signs +, * and # pass the
    // filter beside the digits, as the display shows them all.
    const uiaResp test = ask({{"cmd", "pl_dial"}, {"digits", "+81*3#"}, {"noenter", true}});
    EXPECT_TRUE(test.OK);
    EXPECT_EQ(test.Acc, "+81*3#");
    // The flag may be the number 1 as well as true. The record is parsed as plain JSON to read
    // "cleared", which is the display after the test number was removed again, and "test", which
    // marks the mode.
    const Json record = Json::parse(raw({{"cmd", "pl_dial"}, {"digits", "12"}, {"noenter", 1}}));
    EXPECT_EQ(record.at("cleared"), "");
    EXPECT_EQ(record.at("test"), true);
    EXPECT_EQ(phoneLink->callsPlaced(), 0);

    // The two test-mode dials above have waited too; without the reset their waits would be in the
    // sum below.
    slept = 0ms;
    const uiaResp dialled = ask({{"cmd", "pl_dial"}, {"digits", "0312345678"}, {"minimize", true}});
    EXPECT_TRUE(dialled.OK);
    EXPECT_TRUE(phoneLink->isMinimized(kMainWindow));
    // 300 + 150 + 150 + 100 = 700 ms: the same 400 ms as a plain dial, after 300 ms for minimising
    // the main window. The keypad takes the posted digits although its window is minimised.
    EXPECT_EQ(slept, 300ms + 150ms + 10 * 15ms + 100ms);
    EXPECT_EQ(phoneLink->callsPlaced(), 1);
}

TEST_F(SimHelperPhoneLink, DialRefusalsCarryTheScriptsCodes) {
    start("busy", {.running = false});
    // The number is checked before the window: Phone Link is not running here, yet the answer is
    // nonumber and not nowindow. A missing digits key counts the same as one without any digit.
    EXPECT_EQ(ask({{"cmd", "pl_dial"}, {"digits", "abc-"}}).Error, "nonumber");
    EXPECT_EQ(ask({{"cmd", "pl_dial"}}).Error, "nonumber");
    EXPECT_EQ(ask({{"cmd", "pl_dial"}, {"digits", "0312345678"}}).Error, "nowindow");

    phoneLink->launch();
    // Long enough for the start to finish. A keypad must be there, or the refusal below would not
    // be about keys that were ignored.
    clock->advance(5s);
    phoneLink->setPostedKeysIgnored(true);
    slept = 0ms;
    const uiaResp mismatch = ask({{"cmd", "pl_dial"}, {"digits", "0312345678"}});
    EXPECT_FALSE(mismatch.OK);
    EXPECT_EQ(mismatch.Error, "mismatch");
    // The answer carries what the display really showed, here nothing, because the posted keys
    // were ignored.
    EXPECT_EQ(mismatch.Acc, "");
    // Two tries of typing with ten checks each.
    EXPECT_EQ(slept, 2 * (150ms + 10 * 15ms + 10 * 100ms));
    EXPECT_EQ(phoneLink->callsPlaced(), 0);
}

TEST_F(SimHelperPhoneLink, CallWindowAndMainWindowAreShownOrMinimised) {
    start("busy");
    EXPECT_EQ(ask({{"cmd", "pl_callwin"}, {"action", "show"}}).Error, "nocallwindow");
    postNumber("0312345678");
    // The call window exists only while a call is up, so its handle can be taken only after the
    // number was posted.
    const WindowHandle call = callWindow();
    EXPECT_TRUE(ask({{"cmd", "pl_callwin"}, {"action", "min"}}).OK);
    EXPECT_TRUE(phoneLink->isMinimized(call));
    EXPECT_TRUE(ask({{"cmd", "pl_main"}, {"action", "min"}}).OK);
    EXPECT_TRUE(phoneLink->isMinimized(kMainWindow));
    EXPECT_TRUE(ask({{"cmd", "pl_callwin"}, {"action", "show"}}).OK);
    EXPECT_FALSE(phoneLink->isMinimized(call));
    // Showing does more than restore the window: it also has to become the foreground window,
    // ahead of the main window.
    EXPECT_EQ(phoneLink->foreground(), call);
    // "show" is compared with its letter case; anything else minimises.
    EXPECT_TRUE(ask({{"cmd", "pl_callwin"}, {"action", "Show"}}).OK);
    EXPECT_TRUE(phoneLink->isMinimized(call));

    // Without the program there is no main window to act on. The code is nowindow, unlike the
    // nocallwindow given above for a missing call.
    phoneLink->quit();
    EXPECT_EQ(ask({{"cmd", "pl_main"}, {"action", "show"}}).Error, "nowindow");
}

// What a real desktop does that a kind one would not: busy programs' windows, a keypad that takes
// posted digits in one form or both, a Calls page that takes its time, a foreground lock, and a
// call window that closes while it is read.
class SimHelperDesktop : public SimHelperTest {
  protected:
    // Like start, but with a title part and with a number of busy programs' windows added to the
    // desktop. AnswerDelay{} has to be written out because the count of busy windows is the
    // parameter after it.
    void startWithBusyWindows(int busy) {
        build("busy");
        session = std::make_unique<SimHelperSession>(
            phoneLink, "PhoneExperienceHost", "スマートフォン連携",
            [this](std::chrono::milliseconds ms) {
                slept += ms;
                clock->advance(ms);
            },
            AnswerDelay{}, busy);
    }
};

TEST_F(SimHelperDesktop, BusyProgramsWindowsAreNeverAskedAnything) {
    startWithBusyWindows(3);
    postNumber("0312345678");
    // The call placed above gives exists a button to find and pl_callwin a window to minimise;
    // without it pl_callwin would answer nocallwindow.
    const Json requests[] = {
        {{"cmd", "exists"}, {"aid", "EndCallButton"}, {"name", ""}},
        {{"cmd", "pl_state"}},
        {{"cmd", "roots"}},
        {{"cmd", "pl_callwin"}, {"action", "min"}},
    };
    for (const Json& request : requests) {
        // The time is judged for each request alone, so that none can hide behind the others' sum.
        slept = 0ms;
        const Json answer = Json::parse(raw(request));
        EXPECT_EQ(answer.value("ok", false), true) << answer;
        // The limit is one busy window's answer. Asking even a single one of the three would reach
        // it.
        EXPECT_LT(slept, SimHelperSession::kBusyWindowAnswer) << request;
        // Every answer says how long the request took.
        EXPECT_EQ(answer.value("ms", -1), slept.count()) << answer;
    }
}

// One pairing of what the keypad accepts with what the caller believes it accepts. The belief is
// tried first but may be wrong: a keypad that takes characters, told "keydown", must still be
// dialled and answer "char".
struct KeyFormCase {
    KeyDelivery delivery;
    const char* told;      // the form the request names; empty: none known yet
    const char* expected;  // the form that worked
};

TEST_F(SimHelperDesktop, DialTypesEachDigitOnceWhicheverFormTheKeypadTakes) {
    // With no form named, characters go first, as the keypad that takes both answers "char". When
    // "keydown" is named, that same keypad answers "keydown". Where the first form does nothing,
    // the other follows, as for a key-down keypad with no form named.
    const KeyFormCase cases[] = {
        {KeyDelivery::character, "", "char"},      {KeyDelivery::keyDown, "", "keydown"},
        {KeyDelivery::both, "", "char"},           {KeyDelivery::keyDown, "keydown", "keydown"},
        {KeyDelivery::both, "keydown", "keydown"}, {KeyDelivery::character, "keydown", "char"},
    };
    for (const KeyFormCase& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " told " + c.told);
        // Each case needs a new Phone Link: the call from the case before would still be up and
        // the dial would be refused with incall.
        start("busy", {.keyDelivery = c.delivery});
        // Starting again does not clear the sum of waits.
        slept = 0ms;
        const Json answer =
            Json::parse(raw({{"cmd", "pl_dial"}, {"digits", "0312345678"}, {"keys", c.told}}));
        EXPECT_EQ(answer.value("ok", false), true) << answer;
        EXPECT_EQ(answer.value("acc", ""), "0312345678") << answer;
        EXPECT_EQ(answer.value("keys", ""), c.expected) << answer;
        const auto call = phoneLink->call();
        ASSERT_TRUE(call.has_value());
        // Catches digits that went in twice. If both forms were posted to a keypad that takes
        // both, the number would begin 0033 instead of 0312.
        EXPECT_EQ(call->number, "0312345678");
        // The other form costs one more typing of the number at most.
        EXPECT_LT(slept, 3s);
    }
}

TEST_F(SimHelperDesktop, DialWaitsForTheCallsPageBeforeTyping) {
    start("busy");
    // From another page the dial has to select the Calls page itself. The keypad appears only
    // after the page's delay, and keys posted before that are lost.
    ASSERT_TRUE(phoneLink->select(kMainWindow, "MessagingNodeAutomationId"));
    const Json answer = Json::parse(raw({{"cmd", "pl_dial"}, {"digits", "0312345678"}}));
    EXPECT_EQ(answer.value("ok", false), true) << answer;
    // The digits went in at the first typing, so the form was never in doubt.
    EXPECT_EQ(answer.value("keys", ""), "char") << answer;
    ASSERT_TRUE(phoneLink->call().has_value());
    EXPECT_EQ(phoneLink->call()->number, "0312345678");
}

TEST_F(SimHelperDesktop, ShowComesForwardThroughTheForegroundLockAndSaysHow) {
    start("busy");
    postNumber("0312345678");
    const WindowHandle call = callWindow();
    // Minimising takes the call window out of the foreground. Without it the window would still be
    // in front after the call started, and the first show would have no lock to get through.
    EXPECT_TRUE(ask({{"cmd", "pl_callwin"}, {"action", "min"}}).OK);
    const Json shown = Json::parse(raw({{"cmd", "pl_callwin"}, {"action", "show"}}));
    EXPECT_EQ(shown.value("ok", false), true) << shown;
    EXPECT_EQ(phoneLink->foreground(), call);
    // Names the way that worked, so the caller learns that the plain request was not enough here.
    EXPECT_EQ(shown.value("foreground", ""), "alt") << shown;
    // A window already in front needs no remedy.
    const Json again = Json::parse(raw({{"cmd", "pl_callwin"}, {"action", "show"}}));
    EXPECT_EQ(again.value("foreground", ""), "direct") << again;
}

TEST_F(SimHelperDesktop, ACallWindowThatClosesWhileItIsReadIsSkipped) {
    start("busy");
    postNumber("0312345678");
    // Arms the simulation for one read, so it must directly precede the request it is meant for.
    // The call then ends in the middle of that request, after its window was already listed.
    phoneLink->endCallAtNextRead();
    const uiaResp state = ask({{"cmd", "pl_state"}});
    // The vanished window must not fail the whole request: the main window is still reported, and
    // only the call's text is empty.
    EXPECT_TRUE(state.OK) << state.Error;
    EXPECT_TRUE(state.Main);
    EXPECT_EQ(state.CallText, "");
    EXPECT_FALSE(ask({{"cmd", "pl_state"}}).InCall);

    // A second call is possible because the first has ended. The arming was used up with it and is
    // repeated for exists, which searches the windows on its own path.
    postNumber("0312345678");
    phoneLink->endCallAtNextRead();
    const uiaResp exists = ask({{"cmd", "exists"}, {"aid", "EndCallButton"}, {"name", ""}});
    // A button that disappeared during the search is an ordinary "not found", not an error.
    EXPECT_TRUE(exists.OK) << exists.Error;
    EXPECT_FALSE(exists.Found);
}

class SimHelperElements : public SimHelperTest {};

TEST_F(SimHelperElements, ExistsFallsBackToTheIdWhenTheNameIsAnotherLanguagesUnlessStrict) {
    start("busy", {.endCallName = "End call"});
    // Names the button in Japanese while the simulated one is called "End call", so a match can
    // come only from the id.
    const Json request = {{"cmd", "exists"},
                          {"aid", "EndCallButton"},
                          {"name", "通話終了"},
                          {"proc", "PhoneExperienceHost"}};
    // Without a call there is no such button. The answer is still ok, with Found false and no
    // element, so a missing element is told apart from a failed request.
    uiaResp answer = ask(request);
    EXPECT_TRUE(answer.OK);
    EXPECT_FALSE(answer.Found);
    EXPECT_FALSE(answer.El.has_value());

    postNumber("0312345678");
    answer = ask(request);
    EXPECT_TRUE(answer.Found);
    ASSERT_TRUE(answer.El.has_value());
    EXPECT_EQ(answer.El->Name, "End call");
    EXPECT_EQ(answer.El->Type, "Button");
    EXPECT_EQ(answer.El->PID, kProcessId);
    // The layout holds the button relative to its window. Adding the window's left and top edge
    // gives the screen position, whose centre the helper reports.
    EXPECT_EQ(answer.El->X, centre(offset(kEndCallButton, {kCallRect.Left, kCallRect.Top})).X);

    // Changes a copy, so that request keeps its lenient form. With strictName the name has to
    // match as well, and the right id alone is no longer enough.
    Json strict = request;
    strict["strictName"] = true;
    EXPECT_FALSE(ask(strict).Found);
    Json byName = {{"cmd", "exists"}, {"aid", ""}, {"name", "end CALL"}};
    EXPECT_FALSE(ask(byName).Found);  // a name alone must match exactly
    byName["name"] = "End call";
    EXPECT_TRUE(ask(byName).Found);
    // With neither id nor name there is nothing to match, and the search finds nothing rather than
    // taking the first element it meets.
    EXPECT_FALSE(ask({{"cmd", "exists"}, {"aid", ""}, {"name", ""}}).Found);
}

TEST_F(SimHelperElements, ElementsOffScreenAndOtherProgramsWindowsAreNotSearched) {
    start("busy", {.contacts = 12});
    // Twelve contacts, of which ten are on screen, numbered from 0: ContactDial9 is the last one
    // visible and ContactDial10 the first one scrolled away.
    EXPECT_TRUE(ask({{"cmd", "exists"}, {"aid", "ContactDial9"}}).Found);
    EXPECT_FALSE(ask({{"cmd", "exists"}, {"aid", "ContactDial10"}}).Found);  // scrolled away
    EXPECT_FALSE(ask({{"cmd", "exists"}, {"aid", "RichEditD2DPT"}}).Found);
    // ...unless the request names that program as a further process.
    EXPECT_TRUE(ask({{"cmd", "exists"}, {"aid", "RichEditD2DPT"}, {"proc", "NOTEPAD"}}).Found);
}

TEST_F(SimHelperElements, AMinimisedWindowsButtonsAreOffScreenYetFoundAndPressed) {
    // UI Automation reports every element of a minimised window as off screen; the call window
    // is minimised after each dial and still hung up by its button.
    start("busy");
    postNumber("0312345678");
    const WindowHandle call = callWindow();
    ASSERT_TRUE(ask({{"cmd", "pl_callwin"}, {"action", "min"}}).OK);
    // Asks the simulation directly and settles the premise: the button really counts as off
    // screen, so finding it below shows that the rule for minimised windows is at work.
    const auto shown = element(call, "EndCallButton");
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->offscreen);

    const Json endCall = {{"cmd", "exists"}, {"aid", "EndCallButton"}, {"name", "通話終了"}};
    const uiaResp found = ask(endCall);
    EXPECT_TRUE(found.Found);
    ASSERT_TRUE(found.El.has_value());
    EXPECT_TRUE(found.El->Offscreen);
    // The same target with another command, so that invoke is held to the same search as exists.
    Json press = endCall;
    press["cmd"] = "invoke";
    const uiaResp pressed = ask(press);
    EXPECT_TRUE(pressed.OK) << pressed.Error;
    EXPECT_EQ(pressed.Method, "invoke");
    // Described before the press closed its window.
    ASSERT_TRUE(pressed.El.has_value());
    EXPECT_EQ(pressed.El->Name, "通話終了");
    // The event names the way the call ended. It shows that the button was pressed through its
    // pattern, not by a click, which a minimised window could not take.
    EXPECT_EQ(phoneLink->events().back(), "call 1 ended by EndCallButton (invoke)");
    EXPECT_FALSE(ask(endCall).Found);

    // In a window on screen, off screen still means hidden.
    EXPECT_FALSE(ask({{"cmd", "exists"}, {"aid", "ContactDial10"}}).Found);
}

TEST_F(SimHelperElements, InvokeUsesThePatternTheElementOffers) {
    start("busy");
    // Leaves the Calls page first. Otherwise selecting it again would change nothing, and the
    // check that the page is switching could not hold.
    EXPECT_TRUE(phoneLink->select(kMainWindow, "MessagingNodeAutomationId"));
    uiaResp answer = ask({{"cmd", "invoke"}, {"aid", "CallingNodeAutomationId"}});
    EXPECT_TRUE(answer.OK);
    // A navigation item is selected, the mute button below is toggled and the hang-up button is
    // invoked; Method says which of these was used.
    EXPECT_EQ(answer.Method, "select");
    EXPECT_FALSE(element(kMainWindow, "ButtonCall").has_value());  // the page is switching
    // The answer comes before the page is there, as invoke does not wait for what it sets off. A
    // caller that needs the keypad has to allow for the delay itself.
    clock->advance(PhoneLinkOptions{}.callsPageDelay);
    EXPECT_TRUE(element(kMainWindow, "ButtonCall").has_value());

    answer = ask({{"cmd", "invoke"}, {"aid", "AccumulatorTextBlock"}});
    EXPECT_FALSE(answer.OK);
    // The display is plain text with nothing to press. The element was found, so its description
    // with the centre point comes along with the error.
    EXPECT_EQ(answer.Error, "nopattern");
    ASSERT_TRUE(answer.El.has_value());
    EXPECT_EQ(answer.El->X, centre(offset(kAccumulator, {kMainRect.Left, kMainRect.Top})).X);

    // No call is up, so the button does not exist. The request without id or name on the next line
    // gets the same code.
    EXPECT_EQ(ask({{"cmd", "invoke"}, {"aid", "EndCallButton"}}).Error, "notfound");
    EXPECT_EQ(ask({{"cmd", "invoke"}}).Error, "notfound");

    postNumber("0312345678");
    answer = ask({{"cmd", "invoke"}, {"aid", "MuteButton"}});
    EXPECT_EQ(answer.Method, "toggle");
    answer = ask({{"cmd", "invoke"}, {"aid", "EndCallButton"}, {"name", "通話終了"}});
    EXPECT_TRUE(answer.OK);
    EXPECT_EQ(answer.Method, "invoke");
    EXPECT_FALSE(phoneLink->call().has_value());
    EXPECT_EQ(phoneLink->events().back(), "call 1 ended by EndCallButton (invoke)");
}

TEST_F(SimHelperElements, SetTextNeedsAValueAndFocusesEitherWay) {
    start("busy");
    uiaResp answer = ask({{"cmd", "settext"}, {"aid", "ContactSearchBox"}, {"text", "山田"}});
    EXPECT_TRUE(answer.OK);
    EXPECT_EQ(answer.Method, "value");
    answer = ask({{"cmd", "settext"}, {"aid", "AccumulatorTextBlock"}, {"text", "0312"}});
    EXPECT_FALSE(answer.OK);
    EXPECT_EQ(answer.Error, "novalue");
    EXPECT_TRUE(answer.El.has_value());
    // A field that cannot take a value is refused without typing the text some other way: the
    // keypad still shows nothing.
    EXPECT_EQ(display(), "");
    EXPECT_EQ(ask({{"cmd", "settext"}, {"name", "どこにもない"}}).Error, "notfound");
}

TEST_F(SimHelperElements, ListGivesButtonsAndFieldsOnScreenUpTo300) {
    start("busy", {.contacts = 12});
    uiaResp list = ask({{"cmd", "list"}});
    EXPECT_TRUE(list.OK);
    EXPECT_EQ(list.Windows, std::vector<std::string>{std::string(kMainTitle)});
    // 10 contact buttons on screen, 12 keys, call, delete and the search field.
    EXPECT_EQ(list.Items.size(), 10u + 12u + 2u + 1u);
    for (const uiaEl& el : list.Items) {
        EXPECT_TRUE(el.Type == "Button" || el.Type == "Edit") << el.Type;
        EXPECT_FALSE(el.Offscreen);
    }

    // Shows all 400 contacts at once, since those off screen would not be listed and the limit
    // would not be reached.
    start("busy", {.contacts = 400, .contactsShown = 400});
    postNumber("0312345678");
    list = ask({{"cmd", "list"}});
    // The call window comes first and gives 3 buttons; the main window fills up to 300.
    EXPECT_EQ(list.Windows,
              (std::vector<std::string>{std::string(kCallTitle), std::string(kMainTitle)}));
    // Without the limit there would be 3 + 400 + 12 + 2 + 1 = 418 items. The call window's 3 go in
    // first, so 297 are left for the main window.
    EXPECT_EQ(list.Items.size(), 300u);
    // roots gives the same windows in the same order as list, front window first.
    EXPECT_EQ(ask({{"cmd", "roots"}}).Windows, list.Windows);
}

TEST_F(SimHelperElements, RootsFollowTheProcessNameAndTheTitlePart) {
    // With no process name the title part alone decides, and it picks the Notepad window. Each
    // start here replaces the session with one that has other filters.
    start("busy", {}, "", "メモ帳");
    EXPECT_EQ(ask({{"cmd", "roots"}}).Windows,
              std::vector<std::string>{std::string(kNotepadTitle)});
    // The process name matches in lower case too, and the empty title part excludes nothing.
    start("busy", {}, "phoneexperiencehost", "");
    EXPECT_EQ(ask({{"cmd", "roots"}}).Windows, std::vector<std::string>{std::string(kMainTitle)});
    start("busy", {}, "Other", "");
    EXPECT_TRUE(ask({{"cmd", "roots"}}).Windows.empty());
    // Phone Link is running here, but the state looks only at windows the filters let through, so
    // it reports none.
    EXPECT_FALSE(ask({{"cmd", "pl_state"}}).Window);
}

TEST_F(SimHelperElements, PointWalksUpToWhatAUserWouldPress) {
    start("busy");
    postNumber("0312345678");
    // The layout gives positions inside a window, so the points of the call window need its top
    // left corner added.
    const point origin{kCallRect.Left, kCallRect.Top};
    struct Case {
        const char* what;
        point at;
        bool ok;
        const char* name;
        const char* type;
    } cases[] = {
        {"a button", centre(offset(kEndCallButton, origin)), true, "通話終了", "Button"},
        // A text's parents are a pane, the window and the desktop: none is pressable, so the
        // text itself is taken.
        {"a text", {origin.X + 30, origin.Y + 140}, true, "発信中…", "Text"},
        {"a window's background", {origin.X + 5, origin.Y + 590}, true, "通話", "Window"},
        {"the desktop", {1800, 1000}, true, "デスクトップ 1", "Pane"},
        {"a keypad key", centre(offset(kCallButton, {kMainRect.Left, kMainRect.Top})), true, "通話",
         "Button"},
    };
    // Where no pressable parent is found, the element at the point itself is the answer, down to
    // the desktop's own pane, so an element comes back for each of these points.
    for (const Case& c : cases) {
        const uiaResp answer = ask({{"cmd", "point"}, {"x", c.at.X}, {"y", c.at.Y}});
        EXPECT_EQ(answer.OK, c.ok) << c.what;
        ASSERT_TRUE(answer.El.has_value()) << c.what;
        EXPECT_EQ(answer.El->Name, c.name) << c.what;
        // The type is needed beside the name: the call window and the keypad's call button are
        // both called "通話", and only Window or Button tells them apart.
        EXPECT_EQ(answer.El->Type, c.type) << c.what;
    }
}

}  // namespace
}  // namespace quorvane::sim
