/*
 * Calls the functions offered to the page by name, with JSON arguments, and checks what they
 * answer and what they leave behind. A fixture joins a real App, whose settings file lies in a
 * temporary folder, to fakes for the engine, helper, audio and desktop. Most fakes write into one
 * shared call log, so a test can check the order of effects across them, while a recording page
 * collects the scripts pushed to it. Background work is queued rather than run, and a test has to
 * call runTasks() before it can see the effect of such work. The page's self-check and the
 * cleaning of phone numbers are tested at the end.
 */
#include "app/shell/page_bridge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/history/attempt_history.hpp"
#include "app/settings/config_codec.hpp"
#include "app/settings/config_file.hpp"
#include "shell_fakes.hpp"
#include "support/fake_audio_port.hpp"
#include "support/fake_clock.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"
#include "unit/platform/fake_desktop.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::Calls;

// The points and announcements here are values the page must not be able to overwrite by saving.
// The record is normalized before it is returned because saving normalizes too; otherwise a
// comparison after a save would differ in the preset padding and the version.
AppConfig startingConfig() {
    AppConfig c;
    c.Number = "090-1111-2222";
    c.NumberPos.Set = true;
    c.NumberPos.X = 11;
    c.CallBtnPos.Set = true;
    c.CallBtnPos.X = 22;
    c.CallBtnPos.UIAName = "通話";
    c.Fingerprints.push_back({"話中案内", {{1, 2, 3}}});
    c.Fingerprints.push_back({"混雑", {{4, 5, 6}}});
    c.Fingerprints.push_back({"圏外", {{7, 8, 9}}});
    c.normalize();
    return c;
}

class PageBridgeTest : public ::testing::Test {
  protected:
    // Wires the parts in the order they depend on each other: the app is built from the folder and
    // the clock, then the audio monitor from the fake port, then the self-check, and last the page
    // functions over all of them. The member declarations below have to keep supporting this
    // order.
    PageBridgeTest() : app(LoadedConfig{startingConfig(), false}, configFile(), clock) {
        app.setPage(page);
        testing::FakeAudioScript script;
        script.endpoints = {{"{dev-1}", "スピーカー", false}, {"{dev-2}", "ヘッドホン", false}};
        port = std::make_shared<testing::FakeAudioPort>(script);
        audio = newAudioMonitor(port);
        selfCheck = std::make_unique<SelfCheckSession>(
            SelfCheckParts{.helper = helper,
                           .helperReadiness =
                               [] {
                                   return HelperReadiness{"5.1", "FullLanguage", ""};
                               },
                           .audio = *port,
                           .playTone =
                               [](const std::string&) {
                                   // A tone that was heard at exactly the expected frequency, so
                                   // the tone part of a self-check passes unless a test changes
                                   // something else.
                                   ToneFacts tone;
                                   tone.heard = true;
                                   tone.expectedHz = tone.measuredHz = 1000;
                                   return tone;
                               },
                           .dataFolder = folder.path(),
                           .deviceId = "",
                           .localClock = clock,
                           .clock = steady,
                           .version = "1.2.0"},
            [this] { return app.Config().AudioDeviceID; });
        BridgeParts parts{
            app,
            *audio,
            *port,
            engine,
            actions,
            helper,
            helper,
            preparation,
            recording,
            desktop,
            folder.path(),
            manual(),
            [this](const std::string& id, const detect::Config& cfg) {
                // Only records the request. The silence level is cut to a whole number to keep the
                // text short, so a change from -40 to -40.5 would not show in the log.
                calls.add("capture " + id + " silence " +
                          std::to_string(static_cast<int>(cfg.SilenceDB)) + " rules " +
                          std::to_string(cfg.Rules));
            },
            [this](const ProcessLaunch& invocation) {
                calls.add("start " + invocation.program + " " + invocation.args.at(0));
            },
            [this](std::function<void()> task) {
                // Holds the task back until runTasks(). This lets a test check that the page got
                // its answer before the work started.
                calls.add("task");
                tasks.push_back(std::move(task));
            },
            schedule,
            [this](const std::string& name) {
                // Stands for the save dialog: the suggested name is logged, and an empty savePath
                // is the user cancelling.
                calls.add("save as " + name);
                return savePath;
            },
            *selfCheck};
        // The names go into a vector as well as into the map, since the map sorts its keys and
        // would lose the order of registration.
        for (auto& [name, function] : pageFunctions(parts)) {
            names.push_back(name);
            functions[name] = std::move(function);
        }
    }

    std::filesystem::path configFile() const { return folder.path() / "config.json"; }
    // Where the user chooses to save a file; none: cancelled.
    std::optional<std::filesystem::path> savePath;
    std::filesystem::path manual() const {
        return folder.path() / pathFromUtf8("利用マニュアル.pdf");
    }

    // An unknown name makes at() throw, so a misspelt function fails the test instead of passing
    // as a rejection.
    PageResult call(const std::string& name, json args = json::array()) {
        return functions.at(name)(args);
    }

    // Each task is taken off the queue before it runs, so a task may queue another one without
    // disturbing the loop. It ends when nothing is left, including tasks added on the way.
    void runTasks() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    // Lines of the in-memory log without their time.
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (const auto& line : app.logLines()) {
            // The time and its two spaces take ten characters: "03:04:05  ". A line shorter than
            // that would make substr throw.
            out.push_back(line.substr(10));
        }
        return out;
    }

    std::vector<std::string> scriptsStartingWith(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& s : page->scripts()) {
            if (s.starts_with(prefix)) {
                out.push_back(s);
            }
        }
        return out;
    }

    // The ASSERT leaves only this helper, not the test that called it. It still protects the next
    // line, which may read error() only on a rejection.
    static void expectRejected(const PageResult& r, std::string_view message) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, message);
    }

    // Declared first because app's initializer calls configFile(), which reads the folder's path.
    // Members are built in the order of declaration and destroyed in reverse, so the folder also
    // outlives everything that writes into it.
    testing::TempFolder folder;
    testing::FakeLocalClock clock{{2025, 1, 2, 3, 4, 5}};
    App app;
    std::shared_ptr<testing::RecordingPage> page = std::make_shared<testing::RecordingPage>();
    std::shared_ptr<testing::FakeAudioPort> port;
    std::unique_ptr<AudioMonitor> audio;
    // Has to stand before the fakes below, which are constructed with it and write into it.
    Calls calls;
    testing::FakeEngine engine{calls};
    testing::FakeActions actions{calls};
    testing::FakeHelper helper{calls};
    testing::FakePreparation preparation{calls};
    testing::FakeRecording recording{calls};
    testing::FakeSchedule schedule{calls};
    testing::FakeDesktop desktop;
    testing::ManualClock steady;
    std::unique_ptr<SelfCheckSession> selfCheck;
    std::deque<std::function<void()>> tasks;
    std::vector<std::string> names;
    std::map<std::string, PageFunction> functions;
};

// The expected list reads row by row, left to right. Adding, removing or moving a function changes
// this list, and a new one that takes arguments also needs an entry in the arity table of the next
// test.
TEST_F(PageBridgeTest, RegistersTheThirtyFunctionsInOrder) {
    EXPECT_EQ(names, (std::vector<std::string>{"goGetConfig",     "goGetLogs",
                                               "goVersion",       "goSaveSettings",
                                               "goStart",         "goStop",
                                               "goRecord",        "goClearPoint",
                                               "goTestDial",      "goTestHangup",
                                               "goListDevices",   "goRegisterLast",
                                               "goRegisterLive",  "goDeleteFingerprint",
                                               "goOpenFolder",    "goOpenPhoneLink",
                                               "goUIAList",       "goUseUIA",
                                               "goPLCheck",       "goPreparePhoneLink",
                                               "goShowPhoneLink", "goUIATest",
                                               "goDismissAlert",  "goOpenManual",
                                               "goSchedule",      "goCancelSchedule",
                                               "goHistory",       "goExportHistory",
                                               "goPageReady",     "goSelfCheck"}));
}

// Sends each registered function one argument too many, and those that take arguments none at all,
// then walks through wrong types and wrongly typed settings. The checks at the end look at the
// config, the file, the call log, the page and the task queue together, so a function that acted
// before it checked its arguments would be caught.
TEST_F(PageBridgeTest, WrongArgumentsAreRejectedAndChangeNothing) {
    const std::map<std::string, std::size_t> arity = {
        {"goSaveSettings", 1},  {"goRecord", 1},
        {"goClearPoint", 1},    {"goHistory", 1},
        {"goExportHistory", 1}, {"goRegisterLast", 1},
        {"goRegisterLive", 1},  {"goDeleteFingerprint", 1},
        {"goUseUIA", 2},        {"goSchedule", 1},
        {"goPageReady", 1}};
    for (const auto& name : names) {
        const auto it = arity.find(name);
        // A function that is absent from the table takes no arguments, so for it a single "x" is
        // already too many. For goUseUIA the loop below builds three.
        const std::size_t count = it == arity.end() ? 0 : it->second;
        json tooMany = json::array();
        for (std::size_t i = 0; i <= count; ++i) {
            tooMany.push_back("x");
        }
        SCOPED_TRACE(name);
        expectRejected(call(name, tooMany), "引数の数が正しくありません");
        if (count > 0) {
            expectRejected(call(name, json::array()), "引数の数が正しくありません");
        }
    }
    struct Case {
        const char* name;
        const char* args;
        const char* message;
    };
    // The settings have to arrive as a JSON object: the same record encoded as a string is
    // refused, and so are an array and null. Where one field has the wrong type, the message names
    // that field; in the first such row the valid number "9" beside it is not stored either.
    const Case wrongTypes[] = {
        {"goRecord", "[1]", "引数の型が正しくありません"},
        {"goClearPoint", "[true]", "引数の型が正しくありません"},
        {"goRegisterLast", "[null]", "引数の型が正しくありません"},
        {"goRegisterLive", "[3]", "引数の型が正しくありません"},
        {"goDeleteFingerprint", "[\"1\"]", "引数の型が正しくありません"},
        {"goDeleteFingerprint", "[1.5]", "引数の型が正しくありません"},
        // Far beyond any integer: refused, without converting it first.
        {"goDeleteFingerprint", "[3.3e26]", "引数の型が正しくありません"},
        {"goDeleteFingerprint", "[-1e300]", "引数の型が正しくありません"},
        {"goUseUIA", "[1, {}]", "引数の型が正しくありません"},
        {"goSchedule", "[1000]", "引数の型が正しくありません"},
        {"goUseUIA", "[\"call\", \"ボタン\"]", "引数の型が正しくありません"},
        {"goSaveSettings", "[\"{\\\"number\\\":\\\"1\\\"}\"]", "設定の形式が正しくありません"},
        {"goSaveSettings", "[[1, 2]]", "設定の形式が正しくありません"},
        {"goSaveSettings", "[null]", "設定の形式が正しくありません"},
        // A wrongly typed field names itself and changes nothing, not even the other fields.
        {"goSaveSettings", R"([{"number": "9", "maxAttempts": 2.5}])",
         "設定「maxAttempts」の値の型が正しくありません"},
        {"goSaveSettings", R"([{"alertSound": "yes"}])",
         "設定「alertSound」の値の型が正しくありません"},
        {"goSaveSettings", R"([{"intervalSec": "1"}])",
         "設定「intervalSec」の値の型が正しくありません"},
        {"goSaveSettings", R"([{"maxAttempts": 1e30}])",
         "設定「maxAttempts」の値の型が正しくありません"},
        {"goSaveSettings", R"([{"number": 3}])", "設定「number」の値の型が正しくありません"},
        {"goSaveSettings", R"([{"presets": [{"name": "a", "number": 5}]}])",
         "設定「presets」の値の型が正しくありません"},
        {"goSaveSettings", R"([{"hangupPos": {"x": "10"}}])",
         "設定「hangupPos」の値の型が正しくありません"},
    };
    for (const auto& c : wrongTypes) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        expectRejected(call(c.name, json::parse(c.args)), c.message);
    }
    EXPECT_EQ(app.Config(), startingConfig());
    EXPECT_FALSE(std::filesystem::exists(configFile()));
    EXPECT_TRUE(calls.all().empty());
    EXPECT_TRUE(page->scripts().empty());
    EXPECT_TRUE(tasks.empty());
}

TEST_F(PageBridgeTest, ConfigVersionAndLogs) {
    const auto config = call("goGetConfig");
    ASSERT_TRUE(config);
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(config->dump(), *encodeConfig(startingConfig(), 0));
    EXPECT_EQ(*call("goVersion"), "1.3.0");
    EXPECT_TRUE(call("goGetLogs")->is_null());  // the page reads null as an empty list
    app.log("クオルヴェイン v1.3.0 を起動しました");
    EXPECT_EQ(*call("goGetLogs"), ordered_json({"03:04:05  クオルヴェイン v1.3.0 を起動しました"}));
}

// The record sent differs from the live one in two groups of fields. The points and announcements
// must be taken from the live record, the rest from the page, and normalize then runs over the
// result: the interval of 0.1 becomes 0.3 and the old version number becomes the current one.
TEST_F(PageBridgeTest, SaveSettingsReplacesAllButPointsAndAnnouncements) {
    AppConfig sent = startingConfig();
    sent.Number = "03-5555-6666";
    sent.NumberPos = ScreenPoint{};  // the page cannot clear a point this way
    sent.NumberPos.X = 999;
    sent.CallBtnPos = ScreenPoint{};
    sent.Fingerprints.clear();
    sent.IntervalSec = 0.1;
    sent.ConfigVersion = 1;
    // The helper gets the process name without its extension: "Other.exe" shows in the call log as
    // "Other", followed by the window title.
    sent.ProcessName = "Other.exe";
    sent.WindowTitle = "別の窓";
    ASSERT_TRUE(call("goSaveSettings", json::array({json::parse(*encodeConfig(sent, 0))})));

    AppConfig expected = startingConfig();
    expected.Number = "03-5555-6666";
    expected.IntervalSec = 0.3;
    expected.ProcessName = "Other.exe";
    expected.WindowTitle = "別の窓";
    EXPECT_EQ(app.Config(), expected);
    // Read back from the file, to show that the repaired record was stored and not just kept in
    // memory.
    EXPECT_EQ(loadConfigFile(configFile()).config, expected);
    // Only the number and the helper's target changed: the helper is told, capture stays.
    EXPECT_EQ(calls.all(), std::vector<std::string>{"configure Other 別の窓"});
    EXPECT_TRUE(page->scripts().empty());  // no onConfig: the page keeps its own copy
}

TEST_F(PageBridgeTest, SaveSettingsStartsMissingFieldsFromZeroAndNormalizes) {
    ASSERT_TRUE(call("goSaveSettings", json::parse(R"([{"number": "1"}])")));
    const AppConfig saved = app.Config();
    EXPECT_EQ(saved.Number, "1");
    EXPECT_EQ(saved.IntervalSec, 0.3);                    // zero, then raised
    EXPECT_FALSE(saved.AlertSound);                       // zero, not the default
    EXPECT_EQ(saved.DetectRules, detect::RulesStandard);  // zero, then repaired
    EXPECT_EQ(saved.Presets.size(), kPresetCount);        // normalized
    EXPECT_EQ(saved.ConfigVersion, kCurrentConfigVersion);
    // The announcements are missing from what was sent, yet they are not zeroed, because they come
    // from the live record.
    EXPECT_EQ(saved.Fingerprints, startingConfig().Fingerprints);
}

// The "uri" method's template must be a telephone link before anything is stored; under another
// method it is not the template that dials, and the save goes through.
TEST_F(PageBridgeTest, SaveSettingsRefusesAUriTemplateThatIsNoTelephoneLink) {
    const struct {
        const char* method;
        const char* uriTemplate;
        const char* refusal;  // nullptr: saved
    } cases[] = {
        {"uri", "tel:{number}", nullptr},
        {"uri", "sip:{number}@example.jp", nullptr},
        {"uri", "C:\\Users\\Public\\run.exe",
         "URI テンプレートは tel:、callto:、sip: のいずれかで始めてください"},
        {"uri", "tel:117", "URI テンプレートに {number} を含めてください"},
        {"uri", "tel:{number}\" /c calc",
         "URI テンプレートに使えない文字があります。空白、引用符、全角文字などを除いてください"},
        {"auto", "file:///C:/run.exe", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.uriTemplate);
        // Taken anew in each round, because the accepted rows change the live record that a later
        // refused row must leave alone.
        const AppConfig before = app.Config();
        json sent = json::parse(*encodeConfig(before, 0));
        sent["dialMethod"] = c.method;
        sent["uriTemplate"] = c.uriTemplate;
        // Gives each row a number of its own. If a refused save had taken over the other fields,
        // the comparison with the earlier record would fail on it.
        sent["number"] = std::string("0312345678-") + c.uriTemplate;
        const auto saved = call("goSaveSettings", json::array({sent}));
        if (c.refusal == nullptr) {
            ASSERT_TRUE(saved);
            EXPECT_EQ(app.Config().URITemplate, c.uriTemplate);
            EXPECT_EQ(loadConfigFile(configFile()).config.URITemplate, c.uriTemplate);
        } else {
            expectRejected(saved, c.refusal);
            EXPECT_EQ(app.Config(), before);  // nothing of the record was taken
        }
    }
}

// Each save starts from a live record on the rules of version 1.2.0, so a rule set that is not
// known shows as the standard rules, not as the live choice kept.
TEST_F(PageBridgeTest, SaveSettingsTakesOnlyAKnownRuleSet) {
    const std::pair<const char*, int> cases[] = {
        {"1", detect::RulesV12},
        {"2", detect::RulesStandard},
        {"0", detect::RulesStandard},
        {"3", detect::RulesStandard},
    };
    for (const auto& [member, expected] : cases) {
        SCOPED_TRACE(member);
        // Puts the live choice back to the older rules before each round. A fallback to the live
        // value would then give RulesV12 where the standard rules are expected.
        app.updateConfig([](AppConfig& c) { c.DetectRules = detect::RulesV12; });
        json sent = json::parse(*encodeConfig(app.Config(), 0));
        // Parsed rather than assigned as text, so the record carries the real JSON type: a number
        // here, and a string, a fraction or null in the loop below.
        sent["detectRules"] = json::parse(member);
        ASSERT_TRUE(call("goSaveSettings", json::array({sent})));
        EXPECT_EQ(app.Config().DetectRules, expected);
        EXPECT_EQ(loadConfigFile(configFile()).config.DetectRules, expected);
    }
    // Not an integer of the field's range: refused, the live choice kept.
    for (const char* member : {"\"1\"", "1.5", "null", "4294967297"}) {
        // The last value is 2^32 + 1. Cut down to 32 bits it would become 1, which is a known rule
        // set, so it must be refused by its range before any conversion.
        SCOPED_TRACE(member);
        app.updateConfig([](AppConfig& c) { c.DetectRules = detect::RulesV12; });
        json sent = json::parse(*encodeConfig(app.Config(), 0));
        sent["detectRules"] = json::parse(member);
        expectRejected(call("goSaveSettings", json::array({sent})),
                       "設定「detectRules」の値の型が正しくありません");
        EXPECT_EQ(app.Config().DetectRules, detect::RulesV12);
    }
}

// Each save tells the helper its target, which gives the one call expected in every row. A change
// of device, thresholds or rules adds the capture request as a second call.
TEST_F(PageBridgeTest, SaveSettingsRestartsCaptureOnlyWhenTheDeviceOrThresholdsChange) {
    struct Case {
        const char* what;
        void (*change)(AppConfig&);
        bool restarts;
    };
    const Case cases[] = {
        {"number", [](AppConfig& c) { c.Number = "0120"; }, false},
        {"alert", [](AppConfig& c) { c.AlertSound = !c.AlertSound; }, false},
        {"silenceDb", [](AppConfig& c) { c.SilenceDB = -40; }, true},
        {"voiceMinSec", [](AppConfig& c) { c.VoiceMinSec = 2; }, true},
        {"detectRules", [](AppConfig& c) { c.DetectRules = detect::RulesV12; }, true},
        {"audioDeviceId", [](AppConfig& c) { c.AudioDeviceID = "{dev-2}"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // Starts from what the rows before have stored, so the changes add up. By the last row the
        // capture request carries the new device together with the silence level of -40 and the
        // older rules set earlier.
        AppConfig sent = app.Config();
        c.change(sent);
        ASSERT_TRUE(call("goSaveSettings", json::array({json::parse(*encodeConfig(sent, 0))})));
        const auto all = calls.all();
        // Has to stop the test on a wrong count, since the next step reads the second entry.
        ASSERT_EQ(all.size(), c.restarts ? 2U : 1U);
        if (c.restarts) {
            EXPECT_EQ(all[1], "capture " + sent.AudioDeviceID + " silence " +
                                  std::to_string(static_cast<int>(sent.SilenceDB)) + " rules " +
                                  std::to_string(sent.DetectRules));
        }
    }
}

// The engine's own error text reaches the page unchanged. The refused start is in the call log
// too, which is why "engine start" appears twice. A stop passes on the reason that names the
// button.
TEST_F(PageBridgeTest, StartAndStopGoToTheEngine) {
    engine.startError = Error{"電話番号を入力してください"};
    expectRejected(call("goStart"), "電話番号を入力してください");
    engine.startError.reset();
    EXPECT_TRUE(call("goStart"));
    EXPECT_TRUE(call("goStop")->is_null());
    EXPECT_EQ(calls.all(), (std::vector<std::string>{"engine start", "engine start",
                                                     "engine stop 停止ボタン (running)"}));
}

// The time is handed over as the text the page sent, and a refusal from the schedule becomes the
// rejection. As with the engine, the refused request is logged as well. The cancel passes on the
// reason that names its button.
TEST_F(PageBridgeTest, ScheduleAndItsCancelGoToTheSchedule) {
    EXPECT_TRUE(call("goSchedule", json::array({"10:00:30"}))->is_null());
    schedule.refusal = Error{"リダイアル中は予約できません。停止してから予約してください"};
    expectRejected(call("goSchedule", json::array({"11:00"})),
                   "リダイアル中は予約できません。停止してから予約してください");
    EXPECT_TRUE(call("goCancelSchedule")->is_null());
    EXPECT_EQ(calls.all(), (std::vector<std::string>{"schedule 10:00:30", "schedule 11:00",
                                                     "cancel schedule 取り消しボタン"}));
}

TEST_F(PageBridgeTest, HistoryAnswersTheDayAskedForWithTheDaysThatHaveAttempts) {
    // Without a history there is nothing to show, but the day is still named.
    EXPECT_EQ(call("goHistory", json::array({""}))->dump(),
              R"({"day":"2025-01-02","days":[],"records":[]})");

    auto history = std::make_shared<AttemptHistory>(folder.path());
    app.setHistory(history);
    // Falls on the fake clock's day, 2 January 2025. That is the day an empty argument stands for,
    // so this record has to appear without its date being asked for.
    const AttemptRecord today{
        clock.now(), "0312345678", 1, "busy", "話中音を検出", 2.5, 0, 0, 0, "2025-01-02T03:00:00"};
    AttemptRecord earlier = today;
    // A second day in another year, appended after the later one. The list of days is still
    // expected newest first, so the order cannot come from the order of writing.
    earlier.time = LocalDateTime{2024, 12, 30, 9, 0, 0};
    earlier.outcome = "answered";
    ASSERT_TRUE(history->append(today).has_value());
    ASSERT_TRUE(history->append(earlier).has_value());

    const auto now = call("goHistory", json::array({""}));
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ((*now)["day"], "2025-01-02");
    EXPECT_EQ((*now)["days"], json::parse(R"(["2025-01-02","2024-12-30"])"));
    ASSERT_EQ((*now)["records"].size(), 1u);
    // A record reaches the page with the same members, in the same order, as the line written to
    // the history.
    EXPECT_EQ((*now)["records"][0].dump(), toHistoryLine(today));

    const auto then = call("goHistory", json::array({"2024-12-30"}));
    ASSERT_TRUE(then.has_value());
    EXPECT_EQ((*then)["records"][0]["outcome"], "answered");
    // A well-formed day without attempts is not an error: it answers with an empty list. The
    // rejections below are for text that is not a date in the expected form, among them month 13
    // and a date with a time behind it.
    EXPECT_TRUE((*call("goHistory", json::array({"2024-12-31"})))["records"].empty());

    for (const char* bad : {"2024-13-01", "20241230", "2024-12-30T00:00:00", "昨日"}) {
        expectRejected(call("goHistory", json::array({bad})),
                       "日付は「2026-12-16」の形で指定してください");
    }
}

TEST_F(PageBridgeTest, ExportHistoryWritesTheDayAsCsvWhereTheUserChooses) {
    // The day is checked before the user is asked where to save. The call log further down shows
    // this: it holds two save requests, one for the cancelled call and one for the successful one,
    // and none for this call.
    expectRejected(call("goExportHistory", json::array({"2025-01-02"})),
                   "この日の発信履歴はありません");
    auto history = std::make_shared<AttemptHistory>(folder.path());
    app.setHistory(history);
    const AttemptRecord attempt{
        clock.now(), "0312345678", 1, "busy", "話中音を検出", 2.5, 0, 0, 0, "2025-01-02T03:00:00"};
    ASSERT_TRUE(history->append(attempt).has_value());

    // Cancelled: nothing written, nothing logged.
    const auto cancelled = call("goExportHistory", json::array({"2025-01-02"}));
    // Cancelling is a normal answer with an empty path, not a rejection, so the page need not show
    // an error.
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->dump(), R"({"saved":""})");
    EXPECT_TRUE(logged().empty());

    savePath = folder.path() / pathFromUtf8("書き出し.csv");
    const auto saved = call("goExportHistory", json::array({"2025-01-02"}));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["saved"], pathToUtf8(*savePath));
    // Opened in binary so that the bytes compare as they were written, without any change to the
    // line ends.
    std::ifstream in(*savePath, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, historyCsv({attempt}));
    EXPECT_EQ(logged(), std::vector<std::string>{
                            "発信履歴を書き出しました: " + pathToUtf8(*savePath) + "（1 件）"});
    EXPECT_EQ(calls.all(), (std::vector<std::string>{"save as 発信履歴_20250102.csv",
                                                     "save as 発信履歴_20250102.csv"}));

    // The folder does not exist, so the write fails after a place was chosen. The rest of the
    // message comes from the system, and only its opening bracket is checked.
    savePath = folder.path() / "missing folder" / "x.csv";
    const auto failed = call("goExportHistory", json::array({"2025-01-02"}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with("「")) << failed.error().message;
    expectRejected(call("goExportHistory", json::array({"昨日"})),
                   "日付は「2026-12-16」の形で指定してください");
}

TEST_F(PageBridgeTest, ClearPointResetsOneKindAndAlwaysSavesAndPushes) {
    // This kind has no point in the record to reset, so the config stays equal to the starting
    // one. The file and the one push show that saving and telling the page do not depend on a
    // change.
    ASSERT_TRUE(call("goClearPoint", json::array({"window"})));
    EXPECT_EQ(app.Config(), startingConfig());
    EXPECT_TRUE(std::filesystem::exists(configFile()));
    EXPECT_EQ(scriptsStartingWith("window.onConfig && onConfig(").size(), 1U);

    ASSERT_TRUE(call("goClearPoint", json::array({"call"})));
    AppConfig expected = startingConfig();
    expected.CallBtnPos = ScreenPoint{};
    EXPECT_EQ(app.Config(), expected);
    EXPECT_EQ(scriptsStartingWith("window.onConfig && onConfig(").back(),
              "window.onConfig && onConfig(" + jsArg(expected) + ")");

    // A cleared hang-up record leaves Phone Link's end-call element, never nothing to press.
    app.updateConfig([](AppConfig& c) {
        // With "click" the rule that replaces a coordinate point under "auto" does not apply. The
        // end-call element below therefore has to come from the clearing itself.
        c.DialMethod = "click";
        c.HangupPos = ScreenPoint{};
        c.HangupPos.Set = true;
        c.HangupPos.X = 300;
        c.HangupPos.Y = 400;
    });
    ASSERT_TRUE(call("goClearPoint", json::array({"hangup"})));
    EXPECT_EQ(app.Config().HangupPos, endCallPoint());
}

TEST_F(PageBridgeTest, TestDialNeedsANumberAndDialsTheFirstOfTheListInATask) {
    // Spaces, hyphens and full-width brackets are all dropped, which leaves no digit to dial. The
    // refusal comes at once, before a task is queued.
    app.updateConfig([](AppConfig& c) { c.Number = " - -（）"; });
    expectRejected(call("goTestDial"), "電話番号を入力してください");
    EXPECT_TRUE(tasks.empty());

    // Covers three steps at once: the list is split at the line break, the full-width zero becomes
    // "0", and the hyphen and space are dropped. The first entry ends up as 031234 and the second
    // is not dialled.
    app.updateConfig([](AppConfig& c) { c.Number = "０3-12 34\n06-1111-2222"; });
    ASSERT_TRUE(call("goTestDial"));
    EXPECT_EQ(calls.all(), std::vector<std::string>{"task"});  // returned before dialling
    runTasks();
    // Set after the first task has run, so the first dial succeeds and the second fails. The
    // failure can only reach the log, since the page already had its answer.
    actions.dialError = Error{"発信ボタンが見つかりません"};
    ASSERT_TRUE(call("goTestDial"));
    runTasks();
    EXPECT_EQ(calls.all(),
              (std::vector<std::string>{"task", "dial 031234", "task", "dial 031234"}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"テスト発信の操作を行いました（1 回のみ）",
                                                  "テスト発信失敗: 発信ボタンが見つかりません"}));

    // A series needs three digits; a test dial one, of the first entry however short.
    app.updateConfig([](AppConfig& c) { c.Number = " ， 1\n06-1111-2222"; });
    ASSERT_TRUE(call("goTestDial"));
    runTasks();
    EXPECT_EQ(calls.all().back(), "dial 1");
}

// The log line reports an action that was carried out, so it must not appear while the task is
// still waiting in the queue.
TEST_F(PageBridgeTest, TestHangupRunsInATaskThenLogs) {
    ASSERT_TRUE(call("goTestHangup"));
    EXPECT_TRUE(logged().empty());
    runTasks();
    EXPECT_EQ(calls.all(), (std::vector<std::string>{"task", "hangup click"}));
    EXPECT_EQ(logged(), std::vector<std::string>{"テスト切断の操作を行いました"});
}

TEST_F(PageBridgeTest, RegisterLastCutsTheSnapshotOfTheLastAttempt) {
    expectRejected(call("goRegisterLast", json::array({"x"})), "直前の発信の音声がありません");

    // Ten frames at 50 a second are 0.2 seconds. They are all active, so it is the length and not
    // silence that makes the snapshot unusable.
    engine.snapshot =
        detect::Snapshot(std::vector<detect::Bands>(10), std::vector<bool>(10, true), 50);
    expectRejected(call("goRegisterLast", json::array({"x"})),
                   "直前の発信に十分な長さの音声がありませんでした");
    EXPECT_EQ(app.Config(), startingConfig());

    // Each frame is filled with its own index, so a cut can be recognised by its values. Frames 10
    // to 109 are active, which makes the expected cut 100 frames long with 10.0 in front, and 100
    // frames at 50 a second give the 2.0 seconds in the log.
    std::vector<detect::Bands> hist(120);
    for (std::size_t i = 0; i < hist.size(); ++i) {
        hist[i].fill(static_cast<float>(i));
    }
    std::vector<bool> active(120, false);
    for (std::size_t i = 10; i < 110; ++i) {
        active[i] = true;
    }
    engine.snapshot = detect::Snapshot(hist, active, 50);
    ASSERT_TRUE(call("goRegisterLast", json::array({" 話中 "})));
    const AppConfig after = app.Config();
    const auto& added = after.Fingerprints.back();
    EXPECT_EQ(added.Name, " 話中 ");  // a name that is not blank is kept as it came
    ASSERT_EQ(added.Frames.size(), 100U);
    EXPECT_EQ(added.Frames.front().front(), 10.0F);
    EXPECT_EQ(logged(), std::vector<std::string>{"音声「 話中 」を登録しました（2.0 秒）"});
    // One push in all: the two refusals above changed nothing and told the page nothing.
    EXPECT_EQ(scriptsStartingWith("window.onConfig && onConfig(").size(), 1U);
}

// The fixture's capture callback only records its call, so no live detector exists and there is no
// sound of the last seconds to cut from.
TEST_F(PageBridgeTest, RegisterLiveNeedsADetector) {
    expectRejected(call("goRegisterLive", json::array({"x"})),
                   "直近 15 秒に十分な長さの音声がありません");
    EXPECT_EQ(app.Config(), startingConfig());
}

// Blank covers the empty string, plain spaces, and a tab with an ideographic space. The name is
// built from the clock as month and day, then the time: 2 January, 03:04:05 gives 0102-030405. The
// clock stands still, so all three get the same name, and equal names are accepted side by side.
// Three frames last 0.06 seconds, which the log rounds to 0.1.
TEST_F(PageBridgeTest, ABlankNameBecomesAnnouncementWithDateAndTime) {
    for (const char* blank : {"", "  ", "\t\u3000"}) {
        addFingerprint(app, blank, {{1}, {2}, {3}});
    }
    const auto list = app.Config().Fingerprints;
    ASSERT_EQ(list.size(), 6U);
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(list[i].Name, "アナウンス0102-030405");
    }
    EXPECT_EQ(logged().back(), "音声「アナウンス0102-030405」を登録しました（0.1 秒）");
    EXPECT_EQ(loadConfigFile(configFile()).config.Fingerprints.size(), 6U);
}

TEST_F(PageBridgeTest, DeleteFingerprintOutsideTheListChangesNothingButStillPushes) {
    // One below the first index, one just past the last of the three announcements, and one far
    // outside. The page is still sent the config each time, hence three pushes.
    for (const json& index : {json(-1), json(3), json(99)}) {
        SCOPED_TRACE(index.dump());
        ASSERT_TRUE(call("goDeleteFingerprint", json::array({index})));
        EXPECT_EQ(app.Config(), startingConfig());
    }
    EXPECT_EQ(scriptsStartingWith("window.onConfig && onConfig(").size(), 3U);
    // A whole number written as 1.0 counts as an index, unlike the 1.5 refused earlier. It removes
    // the middle announcement and keeps the order of the others.
    ASSERT_TRUE(call("goDeleteFingerprint", json::array({1.0})));
    const auto list = app.Config().Fingerprints;
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].Name, "話中案内");
    EXPECT_EQ(list[1].Name, "圏外");
}

TEST_F(PageBridgeTest, UseUIABindsThePointToTheElementAndKeepsItsCoordinates) {
    // The element's own x must not reach the record: the point keeps the X of 22 that was recorded
    // for it, while the name 通話 gives way to 発信.
    const json el = {{"name", "発信"}, {"aid", "CallButton"}, {"type", "Button"}, {"x", 5}};
    ASSERT_TRUE(call("goUseUIA", json::array({"call", el})));
    AppConfig expected = startingConfig();
    expected.CallBtnPos.UseUIA = true;
    expected.CallBtnPos.UIAName = "発信";
    expected.CallBtnPos.UIAId = "CallButton";
    expected.CallBtnPos.UIAType = "Button";
    EXPECT_EQ(app.Config(), expected);

    // The window kind has no point to bind, so the config stays as it was. The choice is logged
    // and the page updated all the same.
    ASSERT_TRUE(call("goUseUIA", json::array({"window", el})));
    EXPECT_EQ(app.Config(), expected);
    EXPECT_EQ(logged(), (std::vector<std::string>{"UI 要素を設定 [call]: Button「発信」",
                                                  "UI 要素を設定 [window]: Button「発信」"}));
    EXPECT_EQ(scriptsStartingWith("window.onConfig && onConfig(").size(), 2U);
}

TEST_F(PageBridgeTest, HelperQueriesRejectOrResolveAsEachFunctionSays) {
    uiaResp failed;
    failed.OK = false;
    failed.Error = "スマートフォン連携が見つかりません";
    uiaResp fine;
    fine.OK = true;
    fine.Windows = {"スマートフォン連携"};

    // The answers are used up one per helper call, in this order: a reply that reports failure, a
    // good reply, and a call that failed altogether. goUIAList rejects the first and the third.
    helper.answers = {failed, fine, std::unexpected(Error{"補助が応答しません"})};
    expectRejected(call("goUIAList"), "スマートフォン連携が見つかりません");
    EXPECT_EQ(*call("goUIAList"), toJson(fine));
    expectRejected(call("goUIAList"), "補助が応答しません");

    helper.answers = {failed};
    EXPECT_EQ(*call("goUIATest"), toJson(failed));  // ok false still resolves

    uiaResp state;
    state.OK = true;
    state.Main = true;
    state.InCall = true;
    state.CallText = "通話中 00:12";
    // Set here but absent from the expected answer below, because goPLCheck passes on a fixed
    // selection of the state's members rather than the whole reply.
    state.Lang = "FullLanguage";
    helper.answers = {state, std::unexpected(Error{"時間切れ"})};
    EXPECT_EQ(
        call("goPLCheck")->dump(),
        R"({"main":true,"iconic":false,"site":false,"keypad":false,"inCall":true,"callText":"通話中 00:12"})");
    expectRejected(call("goPLCheck"), "時間切れ");

    EXPECT_EQ(calls.all(),
              (std::vector<std::string>{
                  "helper list", "helper list", "helper list", R"(helper {"cmd":"roots"} 15000)",
                  R"(helper {"cmd":"pl_state"} 20000)", R"(helper {"cmd":"pl_state"} 20000)"}));
}

// Each of these answers null. The folder is opened through the desktop and so shows in its own
// log, while the others write to the shared one. Showing Phone Link leaves just a queued task
// behind; what that task does is tested separately.
TEST_F(PageBridgeTest, ShellAndBackgroundActions) {
    EXPECT_TRUE(call("goOpenFolder")->is_null());
    EXPECT_TRUE(call("goOpenPhoneLink")->is_null());
    EXPECT_TRUE(call("goRecord", json::array({"window"}))->is_null());
    EXPECT_TRUE(call("goPreparePhoneLink")->is_null());
    EXPECT_TRUE(call("goDismissAlert")->is_null());
    EXPECT_TRUE(call("goShowPhoneLink")->is_null());
    EXPECT_EQ(desktop.log, std::vector<std::string>{"open " + pathToUtf8(folder.path())});
    EXPECT_EQ(calls.all(),
              (std::vector<std::string>{
                  "start explorer.exe shell:AppsFolder\\Microsoft.YourPhone_8wekyb3d8bbwe!App",
                  "record window", "prepare", "end alert", "task"}));
    EXPECT_TRUE(logged().empty());
}

TEST_F(PageBridgeTest, OpenManualOpensTheFileOrSaysWhyNot) {
    const std::string missing = "利用マニュアルが見つかりません（" + pathToUtf8(manual()) + "）";
    expectRejected(call("goOpenManual"), missing);
    // The missing file is noticed before the desktop is asked to open anything, and the message
    // names the full path.
    EXPECT_TRUE(desktop.log.empty());

    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the next line looks for it.
    std::ofstream(manual()) << "%PDF-1.7";
    EXPECT_TRUE(call("goOpenManual")->is_null());
    desktop.shellOpenFails = Error{"関連付けられたアプリがありません"};
    expectRejected(call("goOpenManual"),
                   "利用マニュアルを開けません: 関連付けられたアプリがありません");
    // Both tries are in the log, the failed one included, so the fake notes a request before it
    // fails.
    EXPECT_EQ(desktop.log, std::vector<std::string>(2, "open " + pathToUtf8(manual())));
}

// The notice's "open" button brings Phone Link forward, and starts it when there is no window to
// bring forward (the user closed it, which is when the notice asks for the button).
TEST_F(PageBridgeTest, ShowPhoneLinkStartsItWhenNoWindowComesForward) {
    const std::string show = R"(helper {"action":"show","cmd":"pl_main"} 10000)";
    const std::string start =
        "start explorer.exe shell:AppsFolder\\Microsoft.YourPhone_8wekyb3d8bbwe!App";
    uiaResp shown;
    shown.OK = true;
    uiaResp noWindow;
    noWindow.Error = "nowindow";
    const std::pair<std::expected<uiaResp, Error>, std::vector<std::string>> cases[] = {
        {shown, {show}},
        {noWindow, {show, start}},
        {std::unexpected(Error{"ヘルパーが終了しました"}), {show, start}},
    };
    for (const auto& [answer, expected] : cases) {
        calls.clear();
        EXPECT_TRUE(call("goShowPhoneLink")->is_null());
        EXPECT_EQ(calls.all(), std::vector<std::string>{"task"});
        // Drops the "task" entry, so the comparison after runTasks() sees only what the task
        // itself did.
        calls.clear();
        // Supplied after the page function has returned, which is soon enough because the helper
        // is first asked inside the task.
        helper.answers = {answer};
        runTasks();
        EXPECT_EQ(calls.all(), expected) << (answer ? answer->Error : answer.error().message);
    }
}

TEST_F(PageBridgeTest, ListDevicesGivesIdsAndNamesOrTheSystemError) {
    EXPECT_EQ(call("goListDevices")->dump(),
              R"([{"id":"{dev-1}","name":"スピーカー"},{"id":"{dev-2}","name":"ヘッドホン"}])");
    testing::FakeAudioScript broken;
    broken.enumeratorError = AudioError{"クラスが登録されていません"};
    // Replaces the script of a port that has already listed its devices. The next call fails,
    // which shows that the list is read afresh each time and not kept.
    port->setScript(broken);
    expectRejected(call("goListDevices"), "クラスが登録されていません");
}

TEST(SanitizeNumber, KeepsWhatAKeypadSends) {
    // Full-width digits are turned into plain ones, but the full-width plus is dropped, so "＋81"
    // gives "81". The last row holds a byte that is invalid in UTF-8 and a character cut off at
    // the end; both are skipped and the digits around them stay. Its literal is split after \xFF
    // because a following 9 would be read as part of the hex escape.
    const std::pair<const char*, const char*> cases[] = {
        {"1-2-3", "123"},
        {"(1) 2 3", "123"},
        {"１２３", "123"},
        {"+81*9#", "+81*9#"},
        {"＋81", "81"},
        {"abc", ""},
        {"0\xFF"
         "9\xEF\xBC",
         "09"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(sanitizeNumber(in), out) << in;
    }
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The self-check from the page: the page's own report first, then the check beside the window,
// its lines ticked off one by one and the whole report with its text at the end.
TEST_F(PageBridgeTest, TheSelfCheckRunsBesideTheWindowAndTicksOffEachLine) {
    // A bare string, a user agent of the wrong type, and a report without its round-trip time.
    // Each is refused, so an incomplete report does not reach the self-check.
    for (const json& wrong : {json("Edg/1"), json{{"userAgent", 1}, {"roundTripMs", 2}},
                              json{{"userAgent", "Edg/1"}}}) {
        expectRejected(call("goPageReady", json::array({wrong})), "引数の型が正しくありません");
    }
    ASSERT_TRUE(call("goPageReady", json::array({{{"userAgent", "Mozilla/5.0 Edg/120.0.2210.91"},
                                                  {"roundTripMs", 4.2}}})));
    helper.status.ps = "5.1";
    uiaResp ok;
    ok.OK = true;
    uiaResp listed = ok;
    listed.Windows = {"スマートフォン連携"};
    uiaResp package = ok;
    package.Found = true;
    uiaResp state = ok;
    state.Window = state.Main = state.Keypad = state.Display = true;
    state.InCall = true;
    // A call in progress whose text contains a phone number. The report's text is checked further
    // down for not containing that number.
    state.CallText = "03-1234-5678 / 00:03";
    // The helper's replies in the order the check asks for them. Changing the order of its
    // questions means changing this list.
    helper.answers = {ok, listed, package, state};

    ASSERT_TRUE(call("goSelfCheck"));
    // The first check is still waiting in the queue at this point, and that already counts as
    // running. A second request is refused instead of queued.
    expectRejected(call("goSelfCheck"), "動作チェックを実行しています");
    EXPECT_TRUE(page->scripts().empty() || scriptsStartingWith("onSelfCheck").empty())
        << "nothing is checked on the window's thread";
    runTasks();

    const auto items = scriptsStartingWith("onSelfCheckItem(");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_NE(items[0].find("Edg/120.0.2210.91"), std::string::npos) << items[0];
    const auto done = scriptsStartingWith("onSelfCheckDone(");
    ASSERT_EQ(done.size(), 1u);
    // Cuts the JSON out of the script: "onSelfCheckDone(" is 16 characters long, and the 17 taken
    // off the length are those plus the closing bracket.
    const json result = json::parse(done[0].substr(16, done[0].size() - 17));
    EXPECT_EQ(result["report"]["checks"].size(), 5u);
    for (const json& check : result["report"]["checks"]) {
        EXPECT_TRUE(check["ok"].get<bool>()) << check.dump();
    }
    EXPECT_EQ(result["text"].get<std::string>().find("03-1234-5678"), std::string::npos);
    EXPECT_EQ(logged().back(), "動作チェック: すべて正常です");

    // A single answer, and a failed one. The check still runs to its end and logs that something
    // needs attention, instead of stopping or rejecting the page's call.
    helper.answers = {std::unexpected(Error{"PowerShell が見つかりません"})};
    ASSERT_TRUE(call("goSelfCheck")) << "the first check has ended";
    runTasks();
    EXPECT_EQ(logged().back(), "動作チェック: 確認が必要な項目があります");
}

}  // namespace
}  // namespace quorvane
