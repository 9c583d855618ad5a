/*
 * Runs the whole program through runProgram with fakes for the window, the helper process, the
 * desktop and the audio device, and checks what it did to them. The fakes write into one shared
 * EventLog, so a test can compare the order of steps taken by different threads, and the day's log
 * file in a temporary folder shows what was kept on disk. In most tests start() runs the program
 * on a second thread until its message loop is going; the test thread then plays the user through
 * page calls, key presses and closeWindow(). Settings and fake behaviour have to be in place
 * before start(). The exit code and the final order of events are read after the runner thread has
 * been joined.
 */
#include "app/shell/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "app/helper/uia_protocol.hpp"
#include "app/settings/config_codec.hpp"
#include "app/settings/config_file.hpp"
#include "app/shell/page_html.hpp"
#include "app/shell/press_queue.hpp"
#include "platform/wall_clock.hpp"
#include "support/fake_audio_port.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;

// Waits for a condition that other threads make true; false after a generous time.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    // The steady clock keeps the limit right even if the machine's time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it gets at least one try and a condition
    // that already holds returns without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Gives the position of the first event that contains the text, or -1. Since -1 sorts before every
// real position, a test that one event precedes another must also check that the earlier one was
// found.
std::ptrdiff_t indexOf(const std::vector<std::string>& events, std::string_view part) {
    const auto found = std::ranges::find_if(
        events, [&](const std::string& e) { return e.find(part) != std::string::npos; });
    return found == events.end() ? -1 : found - events.begin();
}

bool contains(const std::vector<std::string>& events, std::string_view part) {
    return indexOf(events, part) >= 0;
}

// The window: what the program does to it goes into the shared event log (page scripts other
// than the status push included); page calls run on the thread inside run(), as in the real host.
class FakeWindow final : public WebHost {
  public:
    explicit FakeWindow(std::shared_ptr<EventLog> events) : events_(std::move(events)) {}

    void bind(const std::string& name, PageFunction function) override {
        events_->add("bind " + name);
        std::lock_guard lock(mu_);
        functions_[name] = std::move(function);
    }
    void setHtml(std::string html) override {
        events_->add("set html");
        std::lock_guard lock(mu_);
        html_ = std::move(html);
    }
    void queueScript(std::string script) override {
        // Status pushes are kept out of the event log and replace one another here, as tests want
        // the latest state. Other scripts are logged, because their presence and order are what is
        // checked.
        if (!script.starts_with("window.onStatus")) {
            events_->add("script " + script);
        } else {
            std::lock_guard lock(mu_);
            lastStatus_ = std::move(script);
        }
    }
    // The status record of the latest push.
    nlohmann::json lastStatus() {
        std::lock_guard lock(mu_);
        // The record is what stands between this prefix and the closing bracket. For a push of
        // {"a":1} the script has 28 + 7 + 1 = 36 characters, and the substring starts at 28 and
        // takes 36 - 28 - 1 = 7.
        constexpr std::string_view prefix = "window.onStatus && onStatus(";
        // Before the first push there is nothing to parse. The null returned then is why callers
        // test is_object() before they look inside.
        if (lastStatus_.size() < prefix.size() + 1) {
            return nullptr;
        }
        return nlohmann::json::parse(
            lastStatus_.substr(prefix.size(), lastStatus_.size() - prefix.size() - 1));
    }
    void dispatch(std::function<void()> work) override {
        {
            std::lock_guard lock(mu_);
            // Work that arrives after destroy() is dropped, as no loop is left to run it. The flag
            // is read under the same lock that destroy() takes, so nothing can slip into the queue
            // after it was cleared.
            if (destroyed_) {
                return;
            }
            work_.push_back(std::move(work));
        }
        changed_.notify_all();
    }
    void setMinSize(WindowSize size) override {
        events_->add("min size " + std::to_string(size.Width) + "x" + std::to_string(size.Height));
    }
    // Serves the queue on the calling thread until close(). Work runs one piece at a time and in
    // the order it was queued, which gives page calls the single thread they have in the real
    // host.
    void run() override {
        events_->add("run");
        std::unique_lock lock(mu_);
        // Set under the lock that waitUntilRunning() holds while it checks, so the test cannot
        // miss the change between its check and its wait.
        running_ = true;
        changed_.notify_all();
        for (;;) {
            changed_.wait(lock, [this] { return closed_ || !work_.empty(); });
            // Closing goes before queued work: with both present the loop returns and leaves the
            // queue as it is. A piece of work already running is finished first.
            if (closed_) {
                running_ = false;
                return;
            }
            auto work = std::move(work_.front());
            work_.pop_front();
            // The lock is released while the work runs, because page functions come back into this
            // window through queueScript() or dispatch(), which take the same mutex and would
            // otherwise deadlock.
            lock.unlock();
            work();
            lock.lock();
        }
    }
    // Works from a thread other than the loop's and returns without waiting for run() to end. The
    // flag stays set, so a run() entered after it returns at once.
    void close() override {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    void destroy() override {
        events_->add("destroy");
        std::lock_guard lock(mu_);
        destroyed_ = true;
        work_.clear();
    }

    // Gives false if the loop has not been entered within 20 seconds. A loop entered before this
    // call counts too, since the flag is checked before waiting.
    bool waitUntilRunning() {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, 20s, [this] { return running_; });
    }

    // A call from the page, served by the message loop.
    PageResult call(const std::string& name, nlohmann::json args = nlohmann::json::array()) {
        PageFunction function;
        {
            std::lock_guard lock(mu_);
            // The function is copied out so that the lock is free again before the wait. A name
            // that was not bound makes at() throw, which fails the test instead of leaving it
            // waiting.
            function = functions_.at(name);
        }
        std::promise<PageResult> answer;
        auto result = answer.get_future();
        // The lambda borrows locals of this call. They are still there when it runs, because get()
        // below does not return before the answer is set.
        dispatch([&] { answer.set_value(function(args)); });
        return result.get();
    }

    std::string html() {
        std::lock_guard lock(mu_);
        return html_;
    }

  private:
    std::shared_ptr<EventLog> events_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::map<std::string, PageFunction> functions_;
    std::string lastStatus_;
    std::string html_;
    std::deque<std::function<void()>> work_;
    bool running_ = false;
    bool closed_ = false;
    bool destroyed_ = false;
};

// The automation helper as an in-process child: a ready line, then one answer per request, by
// its "cmd" (or, when it ends after its ready line, no more output). Each request's cmd goes
// into the event log.
class HelperChild final : public ChildProcess {
  public:
    HelperChild(std::shared_ptr<EventLog> events, std::string ready,
                std::map<std::string, std::string> answers, std::set<std::string> unanswered,
                bool endsAfterReady, std::function<void(const std::string&)> beforeAnswer)
        : events_(std::move(events)),
          answers_(std::move(answers)),
          unanswered_(std::move(unanswered)),
          endsAfterReady_(endsAfterReady),
          beforeAnswer_(std::move(beforeAnswer)) {
        // The ready line is waiting before any request is written, so the first read returns it
        // without blocking.
        output_ = ready + "\n";
    }

    // Takes a request and queues its answer for read() in the same call. The answer is complete
    // before this returns, so a later request cannot overtake it.
    std::expected<void, Error> writeLine(std::string_view line) override {
        // With exceptions off, text that is not JSON gives a discarded value. It is then no
        // object, its cmd is empty, and it gets the default answer unless a test has set one for
        // that cmd.
        const auto request = nlohmann::json::parse(line, nullptr, false);
        const std::string cmd = request.is_object() ? request.value("cmd", "") : "";
        events_->add("helper " + cmd);
        // The hook runs before the lock is taken. It may make a page call that takes a while, and
        // read() and kill() must be able to go on meanwhile.
        if (beforeAnswer_) {
            beforeAnswer_(cmd);
        }
        const auto answer = answers_.find(cmd);
        {
            std::lock_guard lock(mu_);
            // Checked after the hook, since the helper may have been killed while the hook ran.
            if (killed_) {
                return std::unexpected(Error{"pipe closed"});
            }
            // The write succeeds but no output follows, so the reader stays blocked in read()
            // until kill() wakes it.
            if (unanswered_.contains(cmd)) {
                return {};
            }
            // A cmd without an answer of its own gets a plain ok, so a test has to list just the
            // answers that matter to it.
            output_ +=
                (answer == answers_.end() ? std::string(R"({"ok":true})") : answer->second) + "\n";
        }
        changed_.notify_all();
        return {};
    }
    // Blocks until there is output or the child is gone. Zero bytes stand for the end of the
    // output, not for an error.
    std::expected<std::size_t, Error> read(std::span<char> buffer) override {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return killed_ || ended_ || !output_.empty(); });
        if (killed_ || ended_) {
            return 0;
        }
        // A small buffer takes the front part and leaves the rest for the next call: with 10 bytes
        // waiting and room for 4, it returns 4 and keeps 6.
        const std::size_t n = std::min(buffer.size(), output_.size());
        std::copy_n(output_.begin(), n, buffer.begin());
        output_.erase(0, n);
        // The output ends once the ready line has been read to its last byte, even over several
        // reads. Answers queued after that are not delivered, because the check above comes first.
        ended_ = endsAfterReady_ && output_.empty();
        return n;
    }
    void kill() override {
        {
            std::lock_guard lock(mu_);
            // A repeated kill is not logged, so the event marks the first one and its position can
            // be compared with other shutdown steps.
            if (!killed_) {
                events_->add("helper killed");
            }
            killed_ = true;
        }
        changed_.notify_all();
    }
    int wait() override {
        std::unique_lock lock(mu_);
        // Only kill() ends this wait. A child whose output has ended still counts as running until
        // then.
        changed_.wait(lock, [this] { return killed_; });
        return -1;
    }

  private:
    std::shared_ptr<EventLog> events_;
    const std::map<std::string, std::string> answers_;
    const std::set<std::string> unanswered_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::string output_;
    const bool endsAfterReady_;
    const std::function<void(const std::string&)> beforeAnswer_;
    bool ended_ = false;
    bool killed_ = false;
};

// Hands out helper children. The public fields describe the next child and are copied into it at
// launch, so a test must set them before start(); changing them later does not reach a child
// already running.
class FakeLauncher final : public ProcessLauncher {
  public:
    explicit FakeLauncher(std::shared_ptr<EventLog> events) : events_(std::move(events)) {}

    std::expected<std::shared_ptr<ChildProcess>, Error> start(
        const ProcessLaunch& launch) override {
        // Logged before the failure check, so attempts that fail are counted as launches too.
        events_->add("launch " + launch.program);
        if (failure) {
            return std::unexpected(*failure);
        }
        return std::make_shared<HelperChild>(events_, ready, answers, unanswered, endsAfterReady,
                                             beforeAnswer);
    }

    std::optional<Error> failure;
    // Runs on the requesting thread before a request is answered, with its cmd.
    std::function<void(const std::string&)> beforeAnswer;
    bool endsAfterReady = false;
    // Requests the helper reads and never answers.
    std::set<std::string> unanswered;
    // The lang value decides whether the program warns about a restricted PowerShell, and the
    // timing text comes back at the end of the timing line in the log file.
    std::string ready = R"({"ready":true,"lang":"FullLanguage","timing":"起動 2.5 秒"})";
    std::map<std::string, std::string> answers = {
        {"pl_state", R"({"ok":true,"window":true,"main":true,"site":true,"keypad":true})"}};

  private:
    std::shared_ptr<EventLog> events_;
};

// The parts of the desktop a run touches, safe to use from the program's threads.
class QuietDesktop final : public Desktop {
  public:
    explicit QuietDesktop(std::shared_ptr<EventLog> events) : events_(std::move(events)) {}

    // Logged so that a test can see this happen before anything else the program does to the
    // desktop.
    void setDPIAware() override { events_->add("dpi aware"); }
    std::string windowText(WindowHandle) override { return {}; }
    std::string windowProcessName(WindowHandle) override { return {}; }
    std::vector<winInfo> listWindows() override { return {}; }
    WindowHandle foregroundWindow() override { return noWindow; }
    WindowHandle rootWindowAt(std::int32_t, std::int32_t) override { return noWindow; }
    std::optional<point> clientToScreen(WindowHandle, point p) override { return p; }
    std::optional<point> screenToClient(WindowHandle, point p) override { return p; }
    bool isMinimized(WindowHandle) override { return false; }
    void restoreWindow(WindowHandle) override {}
    void attachInputTo(WindowHandle, bool) override {}
    void bringToTop(WindowHandle) override {}
    void setForeground(WindowHandle) override {}
    void flashWindow(WindowHandle) override {}
    // 144 is one and a half times the usual 96 DPI, so a window size that was not scaled shows up
    // as a wrong number in the log.
    int systemDpi() override { return 144; }
    WindowSize screenSize() override { return {2560, 1440}; }
    std::optional<point> cursorPos() override { return point{0, 0}; }
    void setCursorPos(std::int32_t, std::int32_t) override {}
    void sendKeys(std::span<const input>) override {}
    std::uint16_t keyScan(char16_t) override { return 0xFFFF; }
    void pause(std::chrono::milliseconds) override {}
    Color pixelAt(std::int32_t, std::int32_t) override { return colorInvalid; }
    std::expected<void, Error> shellOpen(std::string_view) override { return {}; }
    void playAlert() override {}
    // Title, text and flags are joined into one event, so a single comparison covers the wording
    // and the flags of the box.
    void messageBox(std::string_view title, std::string_view text, std::uint32_t flags) override {
        events_->add("box " + std::string(title) + "|" + std::string(text) + "|" +
                     std::to_string(flags));
    }

  private:
    std::shared_ptr<EventLog> events_;
};

// Keeps local time still. Log lines then carry a known stamp, 09:08:07, and the day's file has a
// known name, however long a test takes.
class FixedLocalClock final : public LocalClock {
  public:
    LocalDateTime now() const override { return {2026, 3, 5, 9, 8, 7}; }
};

const std::string kStartLine = "クオルヴェイン v1.3.0 を起動しました";
// Matched as part of a logged script event, so it must equal what the program sends to the page
// character for character.
const std::string kPreparingBox =
    R"(window.onPLStartup && onPLStartup("starting","自動操作の準備をしています…（初回は数十秒かかることがあります）"))";

// One run of the program on fakes, on a thread of its own; the test plays the user.
class ProgramTest : public ::testing::Test {
  protected:
    ProgramTest()
        : audio(audioScript(), events),
          launcher(events),
          desktop(events),
          window(std::make_shared<FakeWindow>(events)) {}

    // A failed ASSERT leaves the test before closeWindow(). The loop is then ended and the thread
    // joined here, while the members it uses still exist; destroying a joinable std::thread would
    // end the whole test process.
    ~ProgramTest() override {
        if (runner.joinable()) {
            window->close();
            runner.join();
        }
    }

    static testing::FakeAudioScript audioScript() {
        testing::FakeAudioScript script;
        // One playback device that is also the default, so that capture has something to open.
        script.endpoints = {{"{speaker}", "スピーカー", false}};
        script.defaultEndpoint = testing::FakeEndpoint{"{speaker}", "スピーカー", false};
        return script;
    }

    // Writes the configuration the run will read from the data folder, starting from the defaults
    // and applying the test's change. It must come before start().
    void writeSettings(const std::function<void(AppConfig&)>& change) {
        AppConfig cfg;
        change(cfg);
        ASSERT_TRUE(saveConfigFile(cfg, folder.path() / "config.json"));
    }

    // Builds the program's ports from this fixture. The lambdas and references point back into it,
    // so a run must end before the fixture does.
    ProgramPorts ports() {
        return ProgramPorts{
            .desktop = desktop,
            .audio = audio,
            .launcher = launcher,
            .clock = steadyClock(),
            .localClock = localClock,
            .hotKeys = keys,
            .singleInstance = [this] { return firstInstance; },
            .releaseInstance = [this] { events->add("release instance"); },
            .showFirstInstance =
                [this] {
                    events->add("show first instance");
                    return firstInstanceShown;
                },
            .createWindow = [this](const WebHostOptions& options)
                -> std::expected<std::shared_ptr<WebHost>, Error> {
                events->add("create window " + options.title + " " +
                            std::to_string(options.size.Width) + "x" +
                            std::to_string(options.size.Height) + " " + options.dataFolder);
                // The host's callbacks are kept so that a test can call them in the host's place.
                // They are stored before the loop starts, and start() waits for the loop, so the
                // test thread can use them after it.
                windowLog = options.log;
                endingSession = options.endingSession;
                if (windowFailure) {
                    return std::unexpected(*windowFailure);
                }
                // An empty pointer inside a successful result means the window was closed while
                // its browser started. That is different from an error, which the program reports
                // in a box.
                if (closedWhileStarting) {
                    return std::shared_ptr<WebHost>();
                }
                return window;
            },
            .dataFolder = folder.path(),
            .browserDataFolder = "profile",
            .manual = folder.path() / "manual.pdf",
            .chooseSavePath =
                [](const std::string&) { return std::optional<std::filesystem::path>(); },
            .uiaEnvironment = {.dataDir = [this] { return pathToUtf8(folder.path()); },
                               .getEnv = [](std::string_view) { return std::string(); }},
            .ownProcess = "quorvane-test",
            .windowHandle = [](WebHost&) { return WindowHandle{77}; },
            .windowOpened = [this](WebHost&) { events->add("window opened"); },
        };
    }

    // Runs the program until the test closes the window.
    void start() {
        // Members the thread reads, such as selfCheckReport, must be set before this point.
        // exitCode is written by the thread and belongs to it until the join.
        runner = std::thread([this] {
            ProgramPorts p = ports();
            p.selfCheckReport = selfCheckReport;
            exitCode = runProgram(p);
        });
        ASSERT_TRUE(window->waitUntilRunning());
    }

    // After the join the run is over: exitCode is set and shutdown events are in the log, so order
    // checks on them need no waiting.
    void closeWindow() {
        window->close();
        runner.join();
    }

    // Start-up is complete once the helper has answered and the timing line is in the file.
    bool helperAnswered() {
        // The file is read again at each try. The timing line is also written when the helper
        // could not be launched, so tests of that case can wait for it as well.
        return eventually([this] {
            return testing::readBytes(dayLog()).find("(UI 自動操作の準備") != std::string::npos;
        });
    }

    // The file name follows from the date that FixedLocalClock gives, 2026-03-05.
    std::filesystem::path dayLog() const { return folder.path() / "logs" / "20260305.log"; }

    // Declared before audio, launcher, desktop and window, which receive it in the constructor:
    // members are initialised in the order they are declared.
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    testing::TempFolder folder;
    testing::FakeAudioPort audio;
    FakeLauncher launcher;
    QuietDesktop desktop;
    FixedLocalClock localClock;
    PressQueue keys;
    std::shared_ptr<FakeWindow> window;
    bool firstInstance = true;
    bool firstInstanceShown = false;
    std::function<void()> endingSession;
    std::optional<Error> windowFailure;
    bool closedWhileStarting = false;
    std::function<void(const std::string&)> windowLog;
    std::thread runner;
    // Starts at a value other than 0, so a check for success cannot pass when the run did not
    // finish.
    int exitCode = -1;
    // Empty for an ordinary run; a path makes start() run a self-check that writes its report
    // there.
    std::filesystem::path selfCheckReport;
};

TEST_F(ProgramTest, ASecondStartShowsTheFirstWindowOrElseTheBoxAndTouchesNothing) {
    firstInstance = false;
    for (const bool shown : {true, false}) {
        events->clear();
        firstInstanceShown = shown;
        ProgramPorts p = ports();
        // Runs on the test's own thread, as a second start returns without entering a message
        // loop.
        EXPECT_EQ(runProgram(p), 0);
        std::vector<std::string> expected = {"dpi aware", "show first instance"};
        if (!shown) {
            expected.push_back(
                "box クオルヴェイン|すでに起動しています。タスクバーを確認してください。|64");
        }
        // The whole list is compared, so an extra step such as creating a window fails the test as
        // surely as a missing one.
        EXPECT_EQ(events->events(), expected);
        // No settings file, log or profile may appear, since the folder belongs to the first
        // instance.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

TEST_F(ProgramTest, WithoutABrowserControlTheErrorBoxEndsTheRunBeforeCaptureOrHelper) {
    windowFailure = Error{"WebView2 がありません"};
    ProgramPorts p = ports();
    EXPECT_EQ(runProgram(p), 0);
    const auto all = events->events();
    // The runtime's own reason, then the way to install it.
    EXPECT_TRUE(contains(all,
                         "box クオルヴェイン|WebView2 がありません\n\n画面部品（Microsoft Edge "
                         "WebView2 ランタイム）を起動できませんでした。\n"
                         "https://developer.microsoft.com/microsoft-edge/webview2/ "
                         "からインストールしてください。|16"));
    EXPECT_FALSE(contains(all, "apartment")) << "capture started";
    EXPECT_FALSE(contains(all, "launch ")) << "a helper was started";
    EXPECT_FALSE(contains(all, "bind ")) << "the page was set up";
    // The box has to be the last event: nothing else is started or torn down after it.
    EXPECT_EQ(all.back().substr(0, 4), "box ");
}

TEST_F(ProgramTest, AWindowClosedWhileItsBrowserStartedEndsTheRunWithoutABox) {
    closedWhileStarting = true;
    ProgramPorts p = ports();
    EXPECT_EQ(runProgram(p), 0);
    const auto all = events->events();
    for (const auto& event : all) {
        EXPECT_NE(event.substr(0, 4), "box ") << event;
    }
    EXPECT_TRUE(contains(all, "create window クオルヴェイン 1470x1140 profile"));
    EXPECT_FALSE(contains(all, "apartment")) << "capture started";
    EXPECT_FALSE(contains(all, "launch ")) << "a helper was started";
    EXPECT_FALSE(contains(all, "bind ")) << "the page was set up";
}

// `--self-check FILE` asks nothing: no box, not even for a missing browser control, whose reason
// becomes the first line of the report.
TEST_F(ProgramTest, ASelfCheckWithoutABrowserControlWritesItsReportWithoutABox) {
    windowFailure = Error{"WebView2 がありません"};
    ProgramPorts p = ports();
    p.selfCheckReport = folder.path() / "report.json";
    EXPECT_EQ(runProgram(p), 0);
    for (const auto& event : events->events()) {
        EXPECT_NE(event.substr(0, 4), "box ") << event;
    }
    const auto report = nlohmann::json::parse(testing::readBytes(p.selfCheckReport));
    // The failed browser check does not cut the report short; the other checks still have their
    // entries.
    ASSERT_EQ(report["checks"].size(), 5u);
    EXPECT_EQ(report["checks"][0]["id"], "browser");
    EXPECT_FALSE(report["checks"][0]["ok"]);
    EXPECT_EQ(report["checks"][0]["details"]["error"], "WebView2 がありません");
    EXPECT_EQ(report["checks"][1]["id"], "helper");
    // One failed check is enough to make the overall result false, although the exit code above is
    // 0.
    EXPECT_FALSE(report["ok"]);
}

TEST_F(ProgramTest, ASelfCheckRunReportsOnceThePageHasAndClosesByItself) {
    // Automatic preparation is switched on so that its absence below is due to the self-check and
    // not to the setting.
    writeSettings([](AppConfig& cfg) { cfg.AutoStartPL = true; });
    selfCheckReport = folder.path() / "report.json";
    start();
    // The nested braces make an array with one element, the object holding userAgent and
    // roundTripMs, which is the page function's single argument.
    ASSERT_TRUE(window->call("goPageReady", nlohmann::json::array({{{"userAgent", "Edg/120.0"},
                                                                    {"roundTripMs", 1.5}}})));
    // Joined without closing the window first: the run must end by itself once its report is
    // written.
    runner.join();
    EXPECT_EQ(exitCode, 0);
    const auto report = nlohmann::json::parse(testing::readBytes(selfCheckReport));
    EXPECT_TRUE(report["checks"][0]["ok"]) << report.dump();
    EXPECT_EQ(report["checks"][0]["details"]["version"], "Edg/120.0");
    EXPECT_FALSE(contains(events->events(), "script " + kPreparingBox))
        << "Phone Link is looked at as it is";
}

TEST_F(ProgramTest, WhatBefallsTheBrowserControlReachesTheLog) {
    writeSettings([](AppConfig& cfg) { cfg.AutoStartPL = false; });
    start();
    // Waiting for start-up to finish matters here, because the test expects its own message to be
    // the last line of the log.
    ASSERT_TRUE(helperAnswered());
    ASSERT_TRUE(windowLog);
    windowLog("画面部品（WebView2）のページが応答しないため、ページを読み込み直します");
    const PageResult logs = window->call("goGetLogs");
    ASSERT_TRUE(logs && logs->is_array());
    EXPECT_EQ(logs->back(),
              "09:08:07  画面部品（WebView2）のページが応答しないため、ページを読み込み直します");
    closeWindow();
}

TEST_F(ProgramTest, StartsUpInOrderLogsAndShutsDown) {
    writeSettings([](AppConfig& cfg) { cfg.AutoStartPL = false; });
    start();
    ASSERT_TRUE(helperAnswered());
    EXPECT_TRUE(window->call("goVersion") == nlohmann::ordered_json("1.3.0"));
    // No manual was put into the temporary folder, so the call has to fail and its message has to
    // name the file.
    const PageResult manual = window->call("goOpenManual");
    ASSERT_FALSE(manual.has_value());
    EXPECT_NE(manual.error().message.find("manual.pdf"), std::string::npos)
        << manual.error().message;
    const PageResult logs = window->call("goGetLogs");
    ASSERT_TRUE(logs && logs->is_array() && !logs->empty());
    EXPECT_EQ((*logs)[0], "09:08:07  " + kStartLine);
    closeWindow();
    EXPECT_EQ(exitCode, 0);

    const auto all = events->events();
    // 144 DPI: 980 × 760 and 860 × 640 scaled by 1.5.
    EXPECT_TRUE(contains(all, "create window クオルヴェイン 1470x1140 profile"));
    EXPECT_TRUE(contains(all, "min size 1290x960"));
    const auto html = indexOf(all, "set html");
    // The position is the bound of the loop below, which would find nothing if the page had not
    // been set.
    ASSERT_GE(html, 0);
    std::vector<std::string> bound;
    // Only bindings made before the page was set are gathered, so one made too late lowers the
    // count.
    for (std::ptrdiff_t i = 0; i < html; ++i) {
        if (all[i].starts_with("bind ")) {
            bound.push_back(all[i].substr(5));
        }
    }
    EXPECT_EQ(bound.size(), 30u) << "page functions bound after the page was loaded";
    EXPECT_TRUE(contains(bound, "goStart") && contains(bound, "goUIATest"));
    EXPECT_EQ(window->html(), std::string(pageHtml()));
    // Capture starts after the page and before the message loop.
    EXPECT_LT(html, indexOf(all, "enter apartment"));
    EXPECT_LT(indexOf(all, "window opened"), indexOf(all, "run"));
    // The first request to the helper has to be the ping that tells whether it works.
    EXPECT_EQ(all[static_cast<std::size_t>(indexOf(all, "helper "))], "helper ping");
    EXPECT_TRUE(contains(all, R"(script window.addLog && addLog("09:08:07  )" + kStartLine));

    // Shutdown: the helper ended, then capture stopped, then the window, and only then may
    // another start be the first.
    const auto killed = indexOf(all, "helper killed");
    const auto stream = indexOf(all, "stop stream");
    const auto destroyed = indexOf(all, "destroy");
    const auto released = indexOf(all, "release instance");
    // The first position is checked against 0 and the rest must rise from it, which also rules out
    // a missing event among them.
    EXPECT_TRUE(killed >= 0 && killed < stream && stream < destroyed && destroyed < released)
        << killed << " " << stream << " " << destroyed << " " << released;

    const std::string file = testing::readBytes(dayLog());
    EXPECT_NE(file.find("2026-03-05 09:08:07  " + kStartLine + "\n"), std::string::npos) << file;
    // The measured seconds vary, so the pattern fixes just their form, one decimal, while the part
    // after the slash is the text from the helper's ready line. The leading group accepts the
    // start of the file or of a line.
    EXPECT_TRUE(std::regex_search(
        file,
        std::regex(
            R"((^|\n)2026-03-05 09:08:07    \(UI 自動操作の準備 [0-9]+\.[0-9] 秒 / 起動 2\.5 秒\)\n)")))
        << file;
}

struct PreparationCase {
    bool autoStart;
    std::string method;
    bool prepares;
};

// GoogleTest calls this to name a case in its messages, for example "on auto", where it would
// otherwise print the raw bytes.
void PrintTo(const PreparationCase& c, std::ostream* out) {
    *out << (c.autoStart ? "on " : "off ") << c.method;
}

class StartupPreparationTest : public ProgramTest,
                               public ::testing::WithParamInterface<PreparationCase> {};

TEST_P(StartupPreparationTest, PhoneLinkIsPreparedOnlyWhenOnAndAutomatic) {
    const PreparationCase c = GetParam();
    writeSettings([&](AppConfig& cfg) {
        cfg.AutoStartPL = c.autoStart;
        cfg.DialMethod = c.method;
        cfg.NumberPos.Set = true;
    });
    start();
    ASSERT_TRUE(helperAnswered());
    if (c.prepares) {
        // Waits for the request before closing, since preparation runs after the timing line and
        // closing at once could cut it off.
        ASSERT_TRUE(eventually([&] { return contains(events->events(), "helper pl_state"); }));
    } else {
        // The preparation would follow the timing line at once; give it ample time to show.
        std::this_thread::sleep_for(300ms);
    }
    closeWindow();
    const auto all = events->events();
    const auto box = indexOf(all, "script " + kPreparingBox);
    const auto ping = indexOf(all, "helper ping");
    ASSERT_GE(ping, 0);
    if (c.prepares) {
        // The setting is read once before the helper starts, to show the box, so the box has to
        // come before the ping.
        EXPECT_TRUE(box >= 0 && box < ping) << "the box is shown before the helper starts";
    } else {
        EXPECT_EQ(box, -1);
        EXPECT_FALSE(contains(all, "onPLStartup"));
        // The shared prefix covers the state request and the other Phone Link requests alike.
        EXPECT_FALSE(contains(all, "helper pl_"));
    }
}

// Preparation needs both conditions: the switch on and the method "auto". The other cases each
// break one of them.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartupPreparationTest,
    ::testing::Values(PreparationCase{true, "auto", true}, PreparationCase{false, "auto", false},
                      PreparationCase{true, "click", false}, PreparationCase{true, "uri", false}),
    [](const ::testing::TestParamInfo<PreparationCase>& info) {
        // Gives names such as On_auto and Off_auto. GoogleTest accepts letters, digits and
        // underscores here and needs each name to be unique.
        return std::string(info.param.autoStart ? "On" : "Off") + "_" + info.param.method;
    });

// The setting can change while the helper starts (the first start may take half a minute): what
// counts is the setting once the helper has answered.
TEST_F(ProgramTest, PhoneLinkIsPreparedWhenTheSettingIsSwitchedOnWhileTheHelperStarts) {
    writeSettings([](AppConfig& cfg) {
        cfg.AutoStartPL = false;
        cfg.DialMethod = "auto";
    });
    // Holds back the ping's answer until the new setting is saved. The page call is served by the
    // message loop while the helper's thread waits, so the change is certain to fall within the
    // helper's start.
    launcher.beforeAnswer = [this](const std::string& cmd) {
        // Other requests pass straight through, so the settings are saved once.
        if (cmd != "ping") {
            return;
        }
        AppConfig on;
        on.AutoStartPL = true;
        on.DialMethod = "auto";
        const auto text = encodeConfig(on, 0);
        ASSERT_TRUE(text);
        const auto saved = window->call("goSaveSettings",
                                        nlohmann::json::array({nlohmann::json::parse(*text)}));
        EXPECT_TRUE(saved.has_value());
    };
    start();
    ASSERT_TRUE(helperAnswered());
    EXPECT_TRUE(eventually([&] { return contains(events->events(), "helper pl_state"); }));
    closeWindow();
    // The setting was off at the first reading, so the box is missing although preparation does
    // take place.
    EXPECT_EQ(indexOf(events->events(), "script " + kPreparingBox), -1)
        << "the box before the helper's answer follows the first reading";
}

TEST_F(ProgramTest, AHelperThatCannotStartIsLoggedAndTheProgramRuns) {
    launcher.failure = Error{"指定されたファイルが見つかりません"};
    start();
    ASSERT_TRUE(helperAnswered());
    const std::string expected =
        "UI オートメーション補助を起動できません（座標クリック方式で動作します）: PowerShell "
        "を起動できません: 指定されたファイルが見つかりません";
    ASSERT_TRUE(eventually([&] { return contains(events->events(), expected); }));
    EXPECT_TRUE(window->call("goVersion").has_value());
    closeWindow();
    EXPECT_EQ(exitCode, 0);
    // Nothing follows the slash, because a helper that was not launched has sent no timing text.
    EXPECT_TRUE(std::regex_search(testing::readBytes(dayLog()),
                                  std::regex(R"(\(UI 自動操作の準備 [0-9]+\.[0-9] 秒 / \)\n)")));
}

TEST_F(ProgramTest, ARestrictedPowerShellIsPointedOut) {
    // The ping is still answered with ok, so the warning has to come from the language mode alone.
    launcher.ready = R"({"ready":true,"lang":"ConstrainedLanguage","timing":"t"})";
    start();
    ASSERT_TRUE(eventually([&] {
        return contains(events->events(),
                        "注意: PowerShell が制限モード（ConstrainedLanguage）のため UI "
                        "オートメーションが使えない可能性があります");
    }));
    closeWindow();
}

TEST_F(ProgramTest, ARestrictedPowerShellThatEndsAfterItsReadyLineIsPointedOutToo) {
    // The helper's ready line names the mode; its output then ends before the ping's answer.
    launcher.ready = R"({"ready":true,"lang":"ConstrainedLanguage","timing":"t"})";
    launcher.endsAfterReady = true;
    start();
    // The lost helper is reported first; the hint about the mode, read from the ready line, must
    // not be lost with it.
    ASSERT_TRUE(eventually([&] {
        return contains(events->events(),
                        "UI オートメーション補助を起動できません（座標クリック方式で動作します）: "
                        "補助プロセスが終了しました");
    }));
    EXPECT_TRUE(eventually([&] {
        return contains(events->events(),
                        "注意: PowerShell が制限モード（ConstrainedLanguage）のため UI "
                        "オートメーションが使えない可能性があります");
    }));
    closeWindow();
}

TEST_F(ProgramTest, ClosingTheWindowStopsTheSeriesBeforeTheCapture) {
    writeSettings([](AppConfig& cfg) {
        cfg.AutoStartPL = false;
        cfg.Number = "03-1234-5678";
    });
    start();
    ASSERT_TRUE(helperAnswered());
    // Capture may still be opening the device; the refusal says so until it is ready.
    ASSERT_TRUE(eventually([&] { return window->call("goStart").has_value(); }));
    // Waits until dialling has begun, so that closing interrupts a series at work and not one
    // about to start.
    ASSERT_TRUE(eventually([&] { return contains(events->events(), "helper pl_dial"); }));
    closeWindow();

    const auto all = events->events();
    // The text after the colon is the reason for the stop, which tells this stop from one by key
    // or at sign-out.
    const auto stopped = indexOf(all, "停止しました: アプリ終了");
    const auto stream = indexOf(all, "stop stream");
    ASSERT_GE(stopped, 0);
    EXPECT_LT(stopped, stream);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(ProgramTest, TheStopKeyStopsARunningSeries) {
    writeSettings([](AppConfig& cfg) {
        cfg.AutoStartPL = false;
        cfg.Number = "03-1234-5678";
    });
    start();
    ASSERT_TRUE(helperAnswered());
    ASSERT_TRUE(eventually([&] { return window->call("goStart").has_value(); }));
    // The press comes in through the key queue the program listens to, not through a page call.
    keys.press();
    ASSERT_TRUE(eventually([&] {
        return contains(events->events(), "停止しました: 緊急停止ホットキー（Ctrl+Alt+S）");
    }));
    closeWindow();
    // The series has already ended, so closing must not report a second stop.
    EXPECT_FALSE(contains(events->events(), "停止しました: アプリ終了"));
}

// "HH:MM" an hour or two from now on this machine's clock: far enough never to fire in a test.
std::string aLaterTime() {
    // The time may pass midnight: at 23:10 the result is "00:40". The seconds are dropped, which
    // takes less than a minute off the 90.
    const LocalDateTime later = systemWallClock().toLocal(systemWallClock().now() + 90min);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", later.hour, later.minute);
    return text;
}

TEST_F(ProgramTest, AScheduledStartIsShownAndTheStopKeyCancelsIt) {
    writeSettings([](AppConfig& cfg) { cfg.AutoStartPL = false; });
    start();
    ASSERT_TRUE(helperAnswered());
    // Kept in a variable because the status is searched for the same minute; a second call could
    // already give the next one.
    const std::string at = aLaterTime();
    ASSERT_TRUE(window->call("goSchedule", nlohmann::json::array({at})).has_value());
    ASSERT_TRUE(eventually([&] {
        const auto status = window->lastStatus();
        // Looks for the time part alone, for example "T00:40:00", so the date may be today's or
        // tomorrow's.
        return status.is_object() && status["engine"]["scheduledAt"].get<std::string>().find(
                                         "T" + at + ":00") != std::string::npos;
    }));
    keys.press();
    ASSERT_TRUE(eventually([&] {
        return contains(events->events(),
                        "予約開始を取り消しました: 緊急停止ホットキー（Ctrl+Alt+S）");
    }));
    // The log line is not enough: the page must also be told that the start is no longer planned.
    ASSERT_TRUE(eventually([&] {
        const auto status = window->lastStatus();
        return status.is_object() && status["engine"]["scheduledAt"] == "";
    }));
    closeWindow();
    EXPECT_FALSE(contains(events->events(), "予約開始を取り消しました: アプリ終了"));
}

TEST_F(ProgramTest, ClosingTheWindowCancelsAScheduledStartFirst) {
    writeSettings([](AppConfig& cfg) { cfg.AutoStartPL = false; });
    start();
    ASSERT_TRUE(helperAnswered());
    ASSERT_TRUE(window->call("goSchedule", nlohmann::json::array({aLaterTime()})).has_value());
    closeWindow();

    const auto all = events->events();
    const auto cancelled = indexOf(all, "予約開始を取り消しました: アプリ終了");
    ASSERT_GE(cancelled, 0);
    // The schedule has to be cancelled before capture stops, so that no series can begin while the
    // program is shutting down.
    EXPECT_LT(cancelled, indexOf(all, "stop stream"));
    EXPECT_FALSE(contains(all, "予約時刻になりました"));
    EXPECT_EQ(exitCode, 0);
}

// A helper that never answers holds its request for the whole time-out (40 s for the first
// ping); closing the window must end it rather than wait, and no helper may start after it.
TEST_F(ProgramTest, ClosingEndsAHelperRequestAtOnceAndStartsNoHelperAfterIt) {
    writeSettings([](AppConfig& cfg) { cfg.AutoStartPL = false; });
    launcher.unanswered = {"ping"};
    start();
    // The request must be under way before the window closes, or the test would not show that a
    // waiting request is ended.
    ASSERT_TRUE(eventually([&] { return contains(events->events(), "helper ping"); }));
    closeWindow();
    EXPECT_EQ(exitCode, 0);

    const auto all = events->events();
    // Exactly one launch: the failed ping must not lead to another helper during shutdown.
    EXPECT_EQ(
        std::ranges::count_if(all, [](const std::string& e) { return e.starts_with("launch "); }),
        1);
    const auto killed = indexOf(all, "helper killed");
    ASSERT_GE(killed, 0);
    EXPECT_LT(killed, indexOf(all, "destroy"));
    const std::string file = testing::readBytes(dayLog());
    EXPECT_NE(file.find("UI オートメーション補助を起動できません（座標クリック方式で動作します）: "
                        "補助プロセスが終了しました"),
              std::string::npos)
        << file;
    // The reason in the log tells the two cases apart: the request ended because the helper was
    // killed, not because its time-out ran out.
    EXPECT_EQ(file.find("UI オートメーションが応答しません"), std::string::npos) << file;
}

// At sign-out Windows ends the process soon after telling the window: the series is stopped as
// the stop button stops it, the helper ended and the log written before the call returns.
TEST_F(ProgramTest, TheEndOfTheWindowsSessionRunsTheStopPathBeforeItReturns) {
    writeSettings([](AppConfig& cfg) {
        cfg.AutoStartPL = false;
        cfg.Number = "03-1234-5678";
    });
    start();
    ASSERT_TRUE(helperAnswered());
    ASSERT_TRUE(eventually([&] { return window->call("goStart").has_value(); }));
    ASSERT_TRUE(eventually([&] { return contains(events->events(), "helper pl_dial"); }));
    ASSERT_TRUE(endingSession);
    // Called straight from the test thread while the message loop keeps running on the other one.
    // It has to finish the stop before it returns.
    endingSession();
    // Marks the moment of return in the shared log, so that the stop and the kill can be shown to
    // lie before it.
    events->add("session ended");

    const auto all = events->events();
    const auto ended = indexOf(all, "session ended");
    const auto stopped = indexOf(all, "停止しました: Windows の終了");
    const auto killed = indexOf(all, "helper killed");
    EXPECT_TRUE(stopped >= 0 && stopped < killed && killed < ended)
        << stopped << " " << killed << " " << ended;
    // Read before the window is closed, so the lines must have reached the file by the time the
    // call returned.
    const std::string file = testing::readBytes(dayLog());
    EXPECT_NE(file.find("停止しました: Windows の終了\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Windows の終了に合わせて停止しました\n"), std::string::npos) << file;

    // Should Windows not end the process after all, closing still shuts down once, quietly.
    closeWindow();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(contains(events->events(), "停止しました: アプリ終了"));
}

}  // namespace
}  // namespace quorvane
