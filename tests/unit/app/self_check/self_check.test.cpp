// The self-check: each line made from its facts, the run over the program's parts, and the plain
// text a user pastes into a bug report.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "app/self_check/checks.hpp"
#include "app/self_check/self_check_report.hpp"
#include "app/self_check/self_check_run.hpp"
#include "support/fake_audio_port.hpp"
#include "support/fake_clock.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using testing::FakeAudioPort;
using testing::FakeAudioScript;
using testing::FakeEndpoint;
using testing::FakeLocalClock;
using testing::ManualClock;
using testing::TempFolder;

// A default `T` changed by `change`: the facts of each case differ from the defaults in a field
// or two.
template <class T>
T with(const std::function<void(T&)>& change) {
    T value{};
    change(value);
    return value;
}

// The cases fix both sides of the rule. Ten or eleven digits joined by hyphens, spaces, a closing
// bracket or nothing become one placeholder, and a leading plus goes with them; full-width digits
// and hyphens count as well. Dots, colons and letters do not join digits, so a version, a duration
// and a time stamp must stay readable.
TEST(HidePhoneNumbers, HidesNumbersAndKeepsOtherFigures) {
    // The opening bracket of `(03) 1234-5678` stays, since it stands before the first digit, while
    // the closing one lies between digits and goes with the number.
    const struct {
        std::string_view text;
        std::string_view hidden;
    } cases[] = {
        {"発信先 03-1234-5678 です", "発信先 ［番号］ です"},
        {"0312345678", "［番号］"},
        {"通話中: 090 1234 5678 / 00:12", "通話中: ［番号］ / 00:12"},
        {"+81 3-1234-5678", "［番号］"},
        {"(03) 1234-5678", "(［番号］"},
        {"０３－１２３４－５６７８へ", "［番号］へ"},
        {"03-123", "03-123"},  // too short for a number
        {"v1.2.0 / PowerShell 5.1.22621.4391", "v1.2.0 / PowerShell 5.1.22621.4391"},
        {"asm=120ms native=3021ms total=123456ms", "asm=120ms native=3021ms total=123456ms"},
        {"2026-12-16T10:00:00", "2026-12-16T10:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hidePhoneNumbers(c.text), c.hidden) << c.text;
    }
}

TEST(SelfCheckReport, PlainTextMarksEachLineAndHidesTheNumberInItsDetails) {
    CheckItem browser{.id = "browser",
                      .title = "画面部品（WebView2）",
                      .ok = true,
                      .advice = "正常です",
                      .details = {{"version", "Edg/120.0.2210.91"}}};
    CheckItem phone{.id = "phonelink",
                    .title = "スマートフォン連携",
                    .ok = false,
                    .advice = "連携してください",
                    .details = {{"callText", "03-1234-5678 / 00:05"}}};
    const SelfCheckReport report{
        .version = "1.2.0", .at = "2026-12-16T10:00:00", .checks = {browser, phone}};
    // A check takes one line of mark, title and advice, and its details follow, indented by four
    // spaces. The duration after the hidden number stays.
    EXPECT_EQ(reportText(report),
              "クオルヴェイン v1.2.0 動作チェック 2026-12-16T10:00:00\n"
              "✓ 画面部品（WebView2）: 正常です\n"
              "    version: Edg/120.0.2210.91\n"
              "✗ スマートフォン連携: 連携してください\n"
              "    callText: ［番号］ / 00:05\n");
    const auto json = toJson(report);
    // The first check passed, so false here shows that one failing check is enough to fail the
    // whole report.
    EXPECT_FALSE(json["ok"]);
    EXPECT_EQ(json["checks"][1]["id"], "phonelink");
    EXPECT_EQ(json["checks"][1]["details"]["callText"], "03-1234-5678 / 00:05")
        << "the file keeps what the user's own machine said";
}

// The text names Chrome before Edg, as Edge's own user agent does, so a check that took the first
// browser token would report the wrong version.
constexpr std::string_view kEdge =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91";

BrowserFacts pageSaid(std::string_view userAgent, double roundTripMs) {
    BrowserFacts facts;
    facts.page = PageFacts{std::string(userAgent), roundTripMs};
    return facts;
}

// Each way a check fails, with the start of its advice; the facts start from a passing set.
TEST(SelfCheckLines, EachFailureGivesItsOwnAdvice) {
    const auto goodHelper = with<HelperFacts>([](HelperFacts& f) {
        f.powerShellVersion = "5.1.22621.4391";
        f.languageMode = "FullLanguage";
        f.readySeconds = 2.34;
        f.windows = 7;
    });
    const auto goodAudio = with<AudioFacts>([](AudioFacts& f) {
        f.deviceId = "{dev}";
        f.deviceName = "スピーカー";
        f.deviceFound = true;
        f.tone = with<ToneFacts>([](ToneFacts& t) {
            t.heard = true;
            t.expectedHz = 1000;
            t.measuredHz = 1000.04;
            t.levelDbfs = -31.26;
        });
    });
    const auto goodPhone = with<PhoneLinkFacts>([](PhoneLinkFacts& f) {
        f.installed = f.running = f.linked = f.keypad = f.callButton = true;
    });
    // `check` is a function rather than a ready item, so each case builds its own copy of the
    // facts when the loop reaches it. `what` names the case in a failure message.
    const struct {
        std::string_view what;
        std::function<CheckItem()> check;
        bool ok;
        std::string_view advice;
    } cases[] = {
        {"page reported", [] { return browserCheck(pageSaid(kEdge, 3.2)); }, true,
         "画面とプログラム"},
        {"no runtime",
         [] {
             // `page` is not set here either, just as in the silent page case below, so this also
             // fixes the order: a host error is judged first and the advice names the missing
             // runtime.
             return browserCheck(
                 with<BrowserFacts>([](BrowserFacts& f) { f.hostError = "0x80070002"; }));
         },
         false, "Microsoft Edge WebView2 ランタイム"},
        {"page silent", [] { return browserCheck(BrowserFacts{}); }, false,
         "画面が読み込まれません"},
        {"helper fine", [&] { return helperCheck(goodHelper); }, true, "UI 自動操作の補助は正常"},
        {"helper not started",
         [&] {
             auto f = goodHelper;
             f.startError = "起動できません";
             return helperCheck(f);
         },
         false, "PowerShell の補助を起動できません"},
        {"restricted",
         [&] {
             auto f = goodHelper;
             f.languageMode = "ConstrainedLanguage";
             return helperCheck(f);
         },
         false, "PowerShell が制限モード（ConstrainedLanguage）"},
        {"no list",
         [&] {
             auto f = goodHelper;
             // The window count is optional; an empty one together with `listError` describes a
             // helper that started but could not list the windows.
             f.windows.reset();
             f.listError = "時間切れ";
             return helperCheck(f);
         },
         false, "ウィンドウの一覧"},
        {"tone heard", [&] { return audioCheck(goodAudio); }, true,
         "テスト音（1000 Hz）を取り込めました"},
        {"devices unlisted",
         [&] {
             // The device is still marked as found and the tone as heard, yet a failed listing
             // must win over both.
             auto f = goodAudio;
             f.listError = "E_FAIL";
             return audioCheck(f);
         },
         false, "出力デバイスの一覧"},
        {"device gone",
         [&] {
             auto f = goodAudio;
             // The id stays set, which separates this case from the next: a chosen device that is
             // missing gets other advice than a machine with no output device at all.
             f.deviceFound = false;
             f.tone.reset();
             return audioCheck(f);
         },
         false, "選択した出力デバイスが見つかりません"},
        {"no default",
         [&] {
             auto f = goodAudio;
             // With the id empty, the same `deviceFound = false` means there was no default device
             // to fall back on.
             f.deviceId.clear();
             f.deviceFound = false;
             f.tone.reset();
             return audioCheck(f);
         },
         false, "出力デバイスがありません"},
        {"tone failed",
         [&] {
             auto f = goodAudio;
             // `heard` is still true here, so the case also shows that a tone error outranks it.
             f.tone->error = "再生できません";
             return audioCheck(f);
         },
         false, "テスト音を再生または取り込み"},
        {"tone unheard",
         [&] {
             auto f = goodAudio;
             f.tone->heard = false;
             return audioCheck(f);
         },
         false, "テスト音が取り込めませんでした"},
        {"phone fine", [&] { return phoneLinkCheck(goodPhone); }, true,
         "スマートフォン連携の通話画面"},
        {"helper unusable",
         [] {
             return phoneLinkCheck(
                 with<PhoneLinkFacts>([](PhoneLinkFacts& f) { f.error = "起動できません"; }));
         },
         false, "UI 自動操作の補助が使えない"},
        {"not installed",
         [&] {
             auto f = goodPhone;
             // The four phone cases from here on each clear one step between installation and call
             // button and leave the others true, so each advice belongs to exactly one step.
             f.installed = false;
             return phoneLinkCheck(f);
         },
         false, "スマートフォン連携がインストールされていません"},
        {"not running",
         [&] {
             auto f = goodPhone;
             f.running = false;
             return phoneLinkCheck(f);
         },
         false, "スマートフォン連携が起動していません"},
        {"not linked",
         [&] {
             auto f = goodPhone;
             f.linked = false;
             return phoneLinkCheck(f);
         },
         false, "スマートフォンが連携されていません"},
        {"no call button",
         [&] {
             auto f = goodPhone;
             f.callButton = false;
             return phoneLinkCheck(f);
         },
         false, "通話画面のキーパッド"},
        {"data fine",
         [] { return dataCheck(with<DataFacts>([](DataFacts& f) { f.folder = "C:/x"; })); }, true,
         "設定と履歴を保存できます"},
        {"read-only",
         [] { return dataCheck(with<DataFacts>([](DataFacts& f) { f.writeError = "拒否"; })); },
         false, "データフォルダーに書き込めません"},
        {"broken settings",
         [] { return dataCheck(with<DataFacts>([](DataFacts& f) { f.settingsError = "JSON"; })); },
         false, "設定ファイルを読めません"},
    };
    for (const auto& c : cases) {
        const CheckItem item = c.check();
        EXPECT_EQ(item.ok, c.ok) << c.what;
        // Comparing just the start leaves the rest of the wording free to change, while the
        // opening words still tell the cases apart.
        EXPECT_TRUE(item.advice.starts_with(c.advice)) << c.what << ": " << item.advice;
    }
}

// These are the figures behind the advice. A round trip of 3.26 ms is stored as 3.3, rounded to
// one decimal.
TEST(SelfCheckLines, DetailsCarryTheFigures) {
    const CheckItem browser = browserCheck(pageSaid(kEdge, 3.26));
    EXPECT_EQ(browser.details["version"], "Edg/120.0.2210.91");
    EXPECT_DOUBLE_EQ(browser.details["roundTripMs"].get<double>(), 3.3);
    // Without an Edg token the Chrome one is used, and text with neither, such as `curl/8.0`,
    // gives an empty string instead of a guess.
    EXPECT_EQ(browserVersion("Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0.6778.139 Safari/537.36"),
              "Chrome/131.0.6778.139");
    EXPECT_EQ(browserVersion("curl/8.0"), "");
}

// Answers the helper's requests from a table; a missing command fails as the helper would.
class ScriptedHelper final : public HelperCalls {
  public:
    std::function<std::expected<uiaResp, Error>(const std::string&)> answer;
    std::vector<std::string> asked;

    std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                       std::chrono::milliseconds) override {
        // The command is recorded before the answer is made, so `asked` lists failed requests too,
        // in order. A request without `cmd` counts as an empty string, and the timeout is ignored.
        asked.push_back(request.value("cmd", ""));
        return answer(asked.back());
    }
};

// Every command gets an OK answer, and three of them also carry data; others, such as `ping`, get
// a bare OK. The two delays differ, 420 and 1730 ms, so a test can tell which one was reported as
// the slowest.
std::expected<uiaResp, Error> healthyHelper(const std::string& cmd) {
    uiaResp resp;
    resp.OK = true;
    if (cmd == "list") {
        resp.Windows = {"スマートフォン連携", "メモ帳"};
    } else if (cmd == "pl_package") {
        resp.Found = true;
        resp.Version = "1.24012.105.0";
        resp.Ms = 420;
    } else if (cmd == "pl_state") {
        resp.Window = resp.Main = resp.Keypad = resp.Display = true;
        resp.Ms = 1730;
    }
    return resp;
}

// What a run needs, with fakes for everything but the data folder, which is a real temporary one.
// Tests set `helper.answer` first, pass `parts()` to the run and then read back what was asked and
// played. The rig must outlive the parts, because the tone function holds its `this` pointer.
struct RunRig {
    TempFolder data;
    ScriptedHelper helper;
    FakeAudioPort audio{with<FakeAudioScript>([](FakeAudioScript& s) {
        s.endpoints = {{"{speaker}", "スピーカー", false}};
        s.defaultEndpoint = s.endpoints[0];
    })};
    FakeLocalClock localClock{{2026, 12, 16, 10, 0, 0}};
    ManualClock clock;
    std::vector<std::string> tones;

    SelfCheckParts parts() {
        return SelfCheckParts{.helper = helper,
                              .helperReadiness =
                                  [] {
                                      return HelperReadiness{"5.1", "FullLanguage", "total=900ms"};
                                  },
                              .audio = audio,
                              .playTone =
                                  [this](const std::string& id) {
                                      tones.push_back(id);
                                      return with<ToneFacts>([](ToneFacts& t) {
                                          t.heard = true;
                                          t.expectedHz = t.measuredHz = 1000;
                                      });
                                  },
                              .dataFolder = data.path(),
                              .deviceId = "{speaker}",
                              .localClock = localClock,
                              .clock = clock,
                              .version = "1.2.0"};
    }
};

TEST(SelfCheckRun, AHealthySetUpPassesEveryLineInThePagesOrder) {
    RunRig rig;
    rig.helper.answer = healthyHelper;
    std::vector<std::string> ticked;
    const SelfCheckReport report =
        runSelfCheck(rig.parts(), pageSaid("Edg/120.0", 2),
                     [&](const CheckItem& item) { ticked.push_back(item.id); });
    // The callback must fire once for each check, in this order, which the indexes used on
    // `report.checks` in these tests rely on.
    EXPECT_EQ(ticked,
              (std::vector<std::string>{"browser", "helper", "audio", "phonelink", "data"}));
    for (const CheckItem& item : report.checks) {
        EXPECT_TRUE(item.ok) << item.id << ": " << item.advice << " " << item.details.dump();
    }
    EXPECT_EQ(report.at, "2026-12-16T10:00:00");
    // Exactly one tone, and on the configured device.
    EXPECT_EQ(rig.tones, std::vector<std::string>{"{speaker}"});
    EXPECT_EQ(report.checks[1].details["windows"], 2);
    EXPECT_EQ(report.checks[3].details["version"], "1.24012.105.0");
    // The slowest of the helper's answers about Phone Link.
    EXPECT_EQ(report.checks[3].details["slowestMs"], 1730);
    // The run must leave no temporary file behind in the user's data folder.
    EXPECT_FALSE(std::filesystem::exists(rig.data.path() / "self-check.tmp"));
}

// The failed `ping` must end all talk with the helper. The Phone Link line still appears, as a
// failure, and the audio line passes on its own.
TEST(SelfCheckRun, AHelperThatDoesNotStartIsNotAskedAboutPhoneLink) {
    RunRig rig;
    rig.helper.answer = [](const std::string&) -> std::expected<uiaResp, Error> {
        return std::unexpected(Error{"PowerShell が見つかりません"});
    };
    const SelfCheckReport report = runSelfCheck(rig.parts(), BrowserFacts{});
    EXPECT_EQ(rig.helper.asked, std::vector<std::string>{"ping"});
    EXPECT_FALSE(report.checks[1].ok);
    EXPECT_EQ(report.checks[1].details["error"], "PowerShell が見つかりません");
    EXPECT_FALSE(report.checks[3].ok);
    EXPECT_TRUE(report.checks[2].ok) << "audio does not need the helper";
    EXPECT_FALSE(report.ok());
}

TEST(SelfCheckRun, AStoredDeviceThatIsGoneGetsNoToneAndBrokenSettingsAreNamed) {
    RunRig rig;
    rig.helper.answer = healthyHelper;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // run reads it.
    std::ofstream(rig.data.path() / "config.json") << "{ not json";
    SelfCheckParts parts = rig.parts();
    // The fake port lists `{speaker}` alone, so this id matches no endpoint.
    parts.deviceId = "{headset}";
    const SelfCheckReport report = runSelfCheck(parts, BrowserFacts{});
    // A tone on some other device would prove nothing about the chosen one, so none may be played.
    EXPECT_TRUE(rig.tones.empty());
    EXPECT_FALSE(report.checks[2].ok);
    EXPECT_EQ(report.checks[2].details["device"], "{headset}");
    EXPECT_FALSE(report.checks[4].ok);
    EXPECT_TRUE(report.checks[4].advice.starts_with("設定ファイルを読めません"));
}

}  // namespace
}  // namespace quorvane
