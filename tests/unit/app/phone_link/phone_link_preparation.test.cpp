#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/phone_link/phone_link_preparation.hpp"
#include "unit/app/phone_link/phone_link_fixture.hpp"

namespace quorvane {
namespace {

using namespace testing;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string plState = R"(helper {"cmd":"pl_state","selectCalls":true} 20s)";
const std::string showPhoneLink = R"(helper {"action":"show","cmd":"pl_main"} 10s)";
const std::string minimizePhoneLink = R"(helper {"action":"min","cmd":"pl_main"} 10s)";
const std::string launch =
    R"(start explorer.exe shell:AppsFolder\Microsoft.YourPhone_8wekyb3d8bbwe!App)";

const std::string checking = "スマートフォン連携を確認しています…";
const std::string launching = "スマートフォン連携を起動しています…";
const std::string readyMessage = "スマートフォン連携の準備ができました（最小化しました）";
const std::string linkedMessage =
    "スマートフォンとの連携を確認しました（スマートフォン連携を最小化しました）";
const std::string needLinkMessage =
    "スマートフォンとの連携が必要です。前面に表示したスマートフォン連携の案内に従って、"
    "スマートフォンを連携してください。完了すると自動で最小化します。";
const std::string closedMessage =
    "スマートフォン連携が閉じられました。［スマートフォン連携を開く］を押して、"
    "もう一度連携してください。";
const std::string notLinkedLog =
    "スマートフォンが連携されていません。スマートフォン連携の画面で連携してください";
const std::string cannotStart =
    "スマートフォン連携を起動できませんでした。スタートメニューから起動してください";

// A child that has nothing to say.
class IdleChild final : public ChildProcess {
  public:
    std::expected<void, Error> writeLine(std::string_view) override { return {}; }
    std::expected<std::size_t, Error> read(std::span<char>) override { return 0; }
    void kill() override {}
    int wait() override { return 0; }
};

// Writes every start into the trace.
class FakeLauncher final : public ProcessLauncher {
  public:
    explicit FakeLauncher(std::vector<std::string>& trace) : trace_(trace) {}

    std::optional<Error> fails;

    std::expected<std::shared_ptr<ChildProcess>, Error> start(
        const ProcessLaunch& invocation) override {
        std::string line = "start " + invocation.program;
        for (const std::string& arg : invocation.args) {
            line += " " + arg;
        }
        trace_.push_back(line);
        if (fails) {
            return std::unexpected(*fails);
        }
        return std::make_shared<IdleChild>();
    }

  private:
    std::vector<std::string>& trace_;
};

uiaResp state(bool window, bool main, bool keypad) {
    uiaResp resp = ok();
    resp.Window = window;
    resp.Main = main;
    resp.Keypad = keypad;
    return resp;
}
const uiaResp noPhoneLink = state(false, false, false);
const uiaResp notLinked = state(true, false, false);
const uiaResp withoutKeypad = state(true, true, false);
const uiaResp linked = state(true, true, true);

std::vector<FakeHelper::Answer> times(int n, const uiaResp& resp) {
    return std::vector<FakeHelper::Answer>(static_cast<std::size_t>(n), resp);
}
std::vector<FakeHelper::Answer> then(std::vector<FakeHelper::Answer> a,
                                     const std::vector<FakeHelper::Answer>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string stage(const std::string& name, const std::string& message) {
    return "window.onPLStartup && onPLStartup(\"" + name + "\",\"" + message + "\")";
}

class Prepare : public PhoneLinkFixture {
  protected:
    // The stages shown on the page, in order.
    std::vector<std::string> stages() const {
        std::vector<std::string> shown;
        for (const std::string& script : page->scripts()) {
            if (script.starts_with("window.onPLStartup")) {
                shown.push_back(script);
            }
        }
        return shown;
    }

    // "<command> at <seconds>" for every helper request, in virtual seconds.
    std::vector<std::string> requestTimes() const {
        std::vector<std::string> sent;
        for (const FakeHelper::Request& r : helper.requests()) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.at).count();
            std::string what = r.json.value("cmd", "");
            if (r.json.contains("action")) {
                what += " " + r.json.value("action", "");
            }
            sent.push_back(what + " at " + std::to_string(ms / 1000) +
                           (ms % 1000 != 0 ? "." + std::to_string(ms % 1000) : ""));
        }
        return sent;
    }

    static std::vector<std::string> polls(const std::string& what, int from, int to) {
        std::vector<std::string> lines;
        for (int s = from; s <= to; ++s) {
            lines.push_back(what + " at " + std::to_string(s));
        }
        return lines;
    }

    FakeLauncher launcher{desktop.log};
    std::atomic<bool> seriesRunning{false};
    std::function<bool()> isSeriesRunning = [this] { return seriesRunning.load(); };
    // Last: its tasks end before the fakes go.
    PhoneLinkPreparation prep{app,
                              desktop,
                              helper,
                              launcher,
                              clock,
                              [this] { return programWindow; },
                              [this] { return isSeriesRunning(); }};
};

TEST_F(Prepare, LinkedPhoneLinkIsMinimisedAndTheProgramComesToTheFront) {
    helper.answer("pl_state", {linked});
    helper.answer("pl_main min", {ok()});

    prep.preparePhoneLink();

    EXPECT_EQ(stages(), (std::vector<std::string>{stage("starting", checking),
                                                  stage("ready", readyMessage)}));
    EXPECT_EQ(desktop.log,
              (std::vector<std::string>{plState, plState, minimizePhoneLink, "wait 300"} +
               focusLines(other, ownWindow)));
    EXPECT_EQ(desktop.foreground, ownWindow);
    EXPECT_EQ(logged(), std::vector<std::string>{readyMessage});
}

TEST_F(Prepare, WithoutItsOwnWindowTheProgramIsNotFocused) {
    programWindow = noWindow;
    helper.answer("pl_state", {linked});

    prep.preparePhoneLink();

    // The failed minimising changes nothing either.
    EXPECT_EQ(desktop.log,
              (std::vector<std::string>{plState, plState, minimizePhoneLink, "wait 300"}));
    EXPECT_EQ(stages().back(), stage("ready", readyMessage));
}

TEST_F(Prepare, PhoneLinkNotRunningIsLaunchedOnceAndAwaitedSixtySecondsAndFiveMorePolls) {
    // The main window shows at once, its keypad only on the last extra poll.
    helper.answer("pl_state",
                  then(then(times(1, noPhoneLink), times(64, withoutKeypad)), times(1, linked)));
    helper.answer("pl_main min", {ok()});

    prep.preparePhoneLink();

    EXPECT_EQ(std::ranges::count(desktop.log, launch), 1);
    EXPECT_EQ(desktop.log[1], launch);  // right after the first check
    EXPECT_EQ(requestTimes(), polls("pl_state", 0, 0) + polls("pl_state", 0, 59) +
                                  polls("pl_state", 61, 65) + polls("pl_main min", 65, 65));
    EXPECT_EQ(stages(),
              (std::vector<std::string>{stage("starting", checking), stage("starting", launching),
                                        stage("ready", readyMessage)}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"スマートフォン連携を起動します", readyMessage}));
}

TEST_F(Prepare, PhoneLinkThatDoesNotComeUpInSixtySecondsIsAnError) {
    launcher.fails = Error{"指定されたファイルが見つかりません。"};
    helper.answer("pl_state", {noPhoneLink});

    prep.preparePhoneLink();

    // A main window never showed: no extra polls.
    EXPECT_EQ(requestTimes(), polls("pl_state", 0, 0) + polls("pl_state", 0, 59));
    EXPECT_EQ(stages(),
              (std::vector<std::string>{stage("starting", checking), stage("starting", launching),
                                        stage("error", cannotStart)}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"スマートフォン連携を起動します",
                                                  "スマートフォン連携を起動できませんでした"}));
}

TEST_F(Prepare, OpenPhoneLinkIsAwaitedTwentySecondsAndFailedPollsEndInAnError) {
    helper.answer("pl_state", {notLinked, helperDown()});

    prep.preparePhoneLink();

    EXPECT_THAT(desktop.log, Not(Contains(launch)));
    EXPECT_EQ(requestTimes(), polls("pl_state", 0, 0) + polls("pl_state", 0, 19));
    EXPECT_EQ(stages(),
              (std::vector<std::string>{stage("starting", checking), stage("error", cannotStart)}));
}

TEST_F(Prepare, HelperThatDoesNotStartIsOneErrorAndNoLaunch) {
    prep.preparePhoneLink();

    EXPECT_EQ(desktop.log, std::vector<std::string>{plState});
    EXPECT_EQ(
        stages(),
        (std::vector<std::string>{
            stage("starting", checking),
            stage("error", "UI 自動操作を開始できません: UI オートメーションが応答しません")}));
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(Prepare, WithoutALinkedPhoneItAsksForLinkingAndWaitsUntilTheKeypadShows) {
    // Open without a main window for the 20 s, then closed by the user for two checks (told
    // once), reopened (asked again to link), linked.
    helper.answer("pl_state", then(then(times(21, notLinked), times(2, noPhoneLink)),
                                   then(times(1, notLinked), times(1, linked))));
    helper.answer("pl_main", {ok()});

    prep.preparePhoneLink();

    const std::vector<std::string> waiting{"pl_main show at 20", "pl_state at 23",
                                           "pl_state at 26",     "pl_state at 29",
                                           "pl_state at 32",     "pl_main min at 34"};
    EXPECT_EQ(requestTimes(), polls("pl_state", 0, 0) + polls("pl_state", 0, 19) + waiting);
    EXPECT_EQ(stages(), (std::vector<std::string>{
                            stage("starting", checking), stage("needlink", needLinkMessage),
                            stage("needlink", closedMessage), stage("needlink", needLinkMessage),
                            stage("ready", linkedMessage)}));
    EXPECT_EQ(logged(), (std::vector<std::string>{notLinkedLog, linkedMessage}));
    EXPECT_EQ(desktop.foreground, ownWindow);
    EXPECT_THAT(desktop.log, Not(Contains(launch)));
}

TEST_F(Prepare, ARunningSeriesEndsTheWaitForALinkedPhone) {
    helper.answer("pl_state", {notLinked});
    helper.answer("pl_main", {ok()});
    // A series starts between the checks at 26 s and 29 s.
    isSeriesRunning = [this] { return clock.elapsed() >= std::chrono::seconds(28); };

    prep.preparePhoneLink();

    EXPECT_EQ(requestTimes().back(), "pl_state at 26");
    EXPECT_EQ(stages(), (std::vector<std::string>{stage("starting", checking),
                                                  stage("needlink", needLinkMessage)}));
    EXPECT_EQ(logged(), std::vector<std::string>{notLinkedLog});
    // It is over: the next preparation may run.
    ASSERT_TRUE(app.tryBeginPLPreparing());
    app.endPLPreparing();
}

TEST_F(Prepare, ASecondPreparationWhileOneWaitsDoesNothingAndStopEndsTheWait) {
    helper.answer("pl_state", {notLinked});
    helper.answer("pl_main", {ok()});
    std::promise<void> waiting;
    std::atomic<bool> held{false};
    // The background preparation stays in its first wait for a linked phone until stopped.
    clock.beforeSleep = [&](std::chrono::nanoseconds d, const StopSignal* stop) {
        if (d == std::chrono::seconds(3) && stop != nullptr && !held.exchange(true)) {
            waiting.set_value();
            stop->wait();
        }
    };

    prep.startPreparation();
    waiting.get_future().wait();
    const auto scripts = page->scripts().size();
    const auto requests = helper.requests().size();

    prep.preparePhoneLink();

    EXPECT_EQ(page->scripts().size(), scripts);
    EXPECT_EQ(helper.requests().size(), requests);

    prep.stop();

    EXPECT_EQ(helper.requests().size(), requests);
    EXPECT_EQ(stages(), (std::vector<std::string>{stage("starting", checking),
                                                  stage("needlink", needLinkMessage)}));
    ASSERT_TRUE(app.tryBeginPLPreparing());
    app.endPLPreparing();
    // Stopped for good.
    prep.preparePhoneLink();
    EXPECT_EQ(helper.requests().size(), requests);
}

}  // namespace
}  // namespace quorvane
