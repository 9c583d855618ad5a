// The helper client against tests/native/helper/fake_helper, a real child process that speaks the
// helper's line protocol and misbehaves on request.
#include "app/helper/uia.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/helper/uia_script.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: only a failing test waits this long.
constexpr auto patient = 30s;

// Starts the fake helper in place of PowerShell, with the options the test chose for the next
// start, and remembers what the client asked to run.
class FakeHelperLauncher final : public ProcessLauncher {
  public:
    // The invocation is recorded before the start, so an attempt that fails still counts in
    // asked(). The fake gets the test's options, then "--", then the client's own arguments, which
    // it can echo back. The program the client named is only recorded, not run. The lock covers
    // the start too, as the client may call from several threads.
    std::expected<std::shared_ptr<ChildProcess>, Error> start(
        const ProcessLaunch& invocation) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(invocation);
        ProcessLaunch fake{QUORVANE_BINARY_DIR "/tests/fake_helper", options_};
        fake.args.push_back("--");
        fake.args.insert(fake.args.end(), invocation.args.begin(), invocation.args.end());
        return system_->start(fake);
    }

    // Takes effect at the next start: a helper that already runs keeps the options it was started
    // with. The options stay set for later starts until a test replaces them, so a test that
    // provokes a bad start passes an empty list before it expects a good one.
    void setOptions(std::vector<std::string> options) {
        std::lock_guard lock(mutex_);
        options_ = std::move(options);
    }

    // Returns a copy, so a test can look through it while another start adds to the list. Its size
    // is the number of starts the client asked for, which is how tests tell a reused helper from a
    // new one.
    std::vector<ProcessLaunch> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    std::unique_ptr<ProcessLauncher> system_ = systemProcessLauncher();
    std::mutex mutex_;
    std::vector<std::string> options_;
    std::vector<ProcessLaunch> asked_;
};

// The shape specReq, Exists, Invoke and SetText take their target in. In the request UIAId becomes
// "aid", UIAName "name" and Process "proc", the last without its ".exe".
struct TestPoint {
    std::string UIAId;
    std::string UIAName;
    std::string Process;
};

// A process that no longer runs: gone, or a zombie waiting to be reaped.
bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return true;
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return true;  // reaped between opening its stat file and reading it
    }
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one to look for. The state letter is two characters on: in "4242 (fake_helper) Z 1" the
    // ')' is at 17 and the 'Z' at 19. Text without a ')' counts as still running.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// For helpers whose end the test does not expect to be complete when the client returns. It looks
// every 10 ms until the patience runs out. Tests that call processEnded directly demand more: the
// process must be gone by the time the call came back.
bool eventuallyEnded(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + patient;
    while (!processEnded(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Each test gets its own data folder, launcher and client. The client is made at the first
// client() call, so a test can first set launcher options, systemRoot_ or a shorter ready
// time-out.
class UiaClient : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for tests within one program.
        static std::atomic<int> counter = 0;
        dir_ = fs::temp_directory_path() /
               ("quorvane-uia-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
    }

    void TearDown() override {
        // The client goes before its folder, because its dataDir callback reads dir_ and its
        // script lies there. A folder that cannot be removed is ignored and does not fail the
        // test.
        client_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The time-out counts only in the call that makes the client; later calls return the same one
    // whatever they pass. The check and the creation are not locked, so a test with several
    // threads must call this once before they start.
    UIA& client(std::chrono::milliseconds readyTimeout = 30s) {
        if (!client_) {
            // Both callbacks read the fixture's members when they are called, not when the client
            // is made, so a change to dir_ or systemRoot_ shows at the next call. Variables other
            // than SystemRoot read as empty.
            UIA::Environment environment{.dataDir = [this] { return dir_.string(); },
                                         .getEnv =
                                             [this](std::string_view name) {
                                                 return name == "SystemRoot" ? systemRoot_
                                                                             : std::string();
                                             }};
            client_ = std::make_unique<UIA>(launcher_, std::move(environment), readyTimeout);
        }
        return *client_;
    }

    // The fake helper answers "ping" with its process id.
    pid_t ping() {
        // A failure is recorded with EXPECT, since ASSERT cannot be used in a function that
        // returns a value, and -1 comes back. As /proc has no entry for -1, processEnded(-1) is
        // true, but by then the test has already failed.
        auto resp = client().Call({{"cmd", "ping"}}, patient);
        EXPECT_TRUE(resp.has_value()) << (resp ? "" : resp.error().message);
        return resp ? static_cast<pid_t>(std::stol(resp->Acc)) : -1;
    }

    std::string scriptPath() const { return (dir_ / "uia_helper.ps1").string(); }

    fs::path dir_;
    std::string systemRoot_;
    FakeHelperLauncher launcher_;
    // Declared last so that it is destroyed first: it refers to launcher_, and its callbacks refer
    // to dir_ and systemRoot_.
    std::unique_ptr<UIA> client_;
};

TEST_F(UiaClient, FirstRequestStartsTheHelperWithTheScriptAndItsArguments) {
    // Asking for the status starts nothing: the helper comes with the first request, and until
    // then the language is empty.
    EXPECT_FALSE(client().Status().running);
    EXPECT_EQ(client().Status().lang, "");

    launcher_.setOptions({"--lang=FullLanguage"});
    auto resp = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_TRUE(resp.has_value()) << resp.error().message;
    EXPECT_TRUE(resp->OK);
    // The fake echoes the script path and the two script arguments it was given.
    EXPECT_EQ(resp->CallText, scriptPath());
    EXPECT_EQ(resp->Windows, (std::vector<std::string>{"PhoneExperienceHost", ""}));

    const auto status = client().Status();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.lang, "FullLanguage");
    EXPECT_EQ(status.lastErr, "");
    EXPECT_EQ(client().StartInfo(), "asm=5ms native=7ms total=9ms");

    const auto asked = launcher_.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].program, "powershell.exe");
    // The order matters to other tests as well: the process name is at index 8 and the title part
    // at index 10. An empty title is still passed as an argument of its own.
    EXPECT_EQ(asked[0].args,
              (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive",
                                        "-ExecutionPolicy", "Bypass", "-File", scriptPath(),
                                        "-ProcName:", "PhoneExperienceHost", "-TitlePart:", ""}));

    std::ifstream file(scriptPath(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    // The script is written with a UTF-8 byte order mark, without which Windows PowerShell would
    // read the file in the system's ANSI code page and garble text outside ASCII.
    EXPECT_EQ(written, "\xEF\xBB\xBF" + std::string(uiaHelperScript()));

    // Later requests reuse the same helper.
    EXPECT_EQ(ping(), std::stol(resp->Acc));
    EXPECT_EQ(launcher_.asked().size(), 1u);
}

TEST_F(UiaClient, PowerShellIsTakenFromSystemRootWhenItIsThere) {
    const fs::path root = dir_ / "Windows";
    systemRoot_ = root.string();
    ping();
    // PowerShell is looked for at each start, so the first helper has to go before the new file
    // can matter. For the first start the file did not exist and the bare name was used. One byte
    // is enough content, because the launcher runs the fake in any case.
    client().kill();
    const fs::path full = root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
    fs::create_directories(full.parent_path());
    std::ofstream(full).put('x');
    ping();

    const auto asked = launcher_.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].program, "powershell.exe");
    EXPECT_EQ(asked[1].program, full.string());
}

TEST_F(UiaClient, ASlowAnswerKillsTheHelperAndTheNextRequestStartsANewOne) {
    const pid_t first = ping();
    // The answer would take a minute and the caller waits 300 ms. The client ends the helper
    // instead of letting it finish, so the late answer cannot turn up in a later request. The
    // language learned from the ended helper stays in the status.
    auto slow = client().Call({{"cmd", "tag"}, {"id", "late"}, {"ms", 60'000}}, 300ms);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().message, "UI オートメーションが応答しません");
    const auto status = client().Status();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.lastErr, "応答なし（タイムアウト）");
    EXPECT_EQ(status.lang, "FullLanguage");
    EXPECT_TRUE(eventuallyEnded(first));

    const pid_t second = ping();
    EXPECT_NE(second, first);
    EXPECT_EQ(launcher_.asked().size(), 2u);
    EXPECT_EQ(client().Status().lastErr, "");
}

TEST_F(UiaClient, AFirstLineThatIsNotReadyFailsTheStartButKeepsTheProcess) {
    launcher_.setOptions({"--ready=fail"});
    auto failed = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_FALSE(failed.has_value());
    const std::string message = "補助プロセスの初期化に失敗: Add-Type failed";
    EXPECT_EQ(failed.error().message, message);
    // "running" speaks of the process, not of a successful start: the helper reported a failure
    // but is still there, so the status shows both running and an error.
    EXPECT_TRUE(client().Status().running);
    EXPECT_EQ(client().Status().lastErr, message);
    EXPECT_EQ(client().Status().lang, "");

    // The same process serves the next request, without a new start.
    ping();
    EXPECT_EQ(launcher_.asked().size(), 1u);
    EXPECT_EQ(client().Status().lastErr, "");
}

TEST_F(UiaClient, ARequestTheHelperTookOverASecondForIsLoggedWithItsTime) {
    // The time is taken from the answer's "ms" field, and the limit is exclusive: 1000 is not
    // logged, 1500 is. An answer with "ok" false is logged in the same way, and Call still returns
    // it as a value, not as an error.
    launcher_.setOptions({R"(--reply=slow={"ok":true,"ms":1500})",
                          R"(--reply=quick={"ok":true,"ms":1000})",
                          R"(--reply=failed={"ok":false,"error":"boom","ms":4200})"});
    std::vector<std::string> logged;
    client().SetLog([&logged](const std::string& line) { logged.push_back(line); });
    for (const char* cmd : {"quick", "slow", "failed"}) {
        ASSERT_TRUE(client().Call({{"cmd", cmd}}, patient).has_value()) << cmd;
    }
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "UI オートメーションの応答に時間がかかりました（slow: 1500 ms）",
                          "UI オートメーションの応答に時間がかかりました（failed: 4200 ms）"}));
}

TEST_F(UiaClient, AHelperThatExitsWhileARequestWaitsIsForgottenAndReplaced) {
    // A failed start leaves a message in lastErr that the exit must not overwrite.
    launcher_.setOptions({"--ready=fail"});
    ASSERT_FALSE(client().Call({{"cmd", "ping"}}, patient).has_value());
    const auto before = client().Status().lastErr;

    auto resp = client().Call({{"cmd", "exit"}}, patient);
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().message, "補助プロセスが終了しました");
    EXPECT_FALSE(client().Status().running);
    EXPECT_EQ(client().Status().lastErr, before);

    launcher_.setOptions({});
    ping();
    EXPECT_EQ(launcher_.asked().size(), 2u);
}

TEST_F(UiaClient, OutputEndingBeforeTheReadyLineFailsTheStart) {
    // The loading text is not taken for the ready line, so the client reads on and meets the end
    // of the output. The message for an end during the start differs from the one for an end
    // during a request, and only this one is put into lastErr.
    launcher_.setOptions({"--before=Loading assemblies...", "--ready=exit"});
    auto resp = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().message, "UI オートメーション補助プロセスが終了しました");
    EXPECT_FALSE(client().Status().running);
    EXPECT_EQ(client().Status().lastErr, "UI オートメーション補助プロセスが終了しました");

    launcher_.setOptions({});
    ping();
    EXPECT_EQ(launcher_.asked().size(), 2u);
}

TEST_F(UiaClient, AHelperThatNeverGetsReadyIsKilledAfterTheReadyWait) {
    launcher_.setOptions({"--ready=silent"});
    // This must be the test's first client() call, or the 300 ms would be ignored. The request's
    // own 30 s do not stretch the start: waiting for the ready line has its separate time-out.
    auto resp = client(300ms).Call({{"cmd", "ping"}}, patient);
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().message, "補助プロセスの起動がタイムアウトしました");
    EXPECT_FALSE(client().Status().running);
    EXPECT_EQ(client().Status().lastErr, "補助プロセスの起動がタイムアウトしました");

    launcher_.setOptions({});
    ping();
    EXPECT_EQ(launcher_.asked().size(), 2u);
}

TEST_F(UiaClient, StrayAndBlankLinesNeverReachACaller) {
    // The blank, whitespace-only and noise lines are skipped both before the ready line and before
    // the answer. The answer itself counts although it is indented and ends in spaces and a
    // carriage return, which are trimmed.
    launcher_.setOptions({"--before=", "--before=   ", "--before=WARNING: stray text",
                          "--reply=echo=\n \t \nnoise before the answer\n"
                          "   {\"ok\":true,\"acc\":\"answer\"}  \r"});
    auto resp = client().Call({{"cmd", "echo"}}, patient);
    ASSERT_TRUE(resp.has_value()) << resp.error().message;
    EXPECT_TRUE(resp->OK);
    EXPECT_EQ(resp->Acc, "answer");
}

TEST_F(UiaClient, AResponseLeftInTheQueueIsDroppedBeforeTheNextRequest) {
    launcher_.setOptions(
        {"--reply=twice={\"ok\":true,\"acc\":\"first\"}\n"
         "{\"ok\":true,\"acc\":\"stale\"}"});
    // A request takes one line as its answer, so the second line of this reply stays behind in the
    // client's queue.
    auto first = client().Call({{"cmd", "twice"}}, patient);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Acc, "first");
    // Both lines came in one write; give the reader time to queue the second one, which is
    // what the next request must then drop.
    std::this_thread::sleep_for(500ms);
    auto next = client().Call({{"cmd", "tag"}, {"id", "mine"}}, patient);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Acc, "mine");
}

TEST_F(UiaClient, AnInvalidResponseLineIsNoErrorAndClearsLastErr) {
    // The failed start is there to leave a message in lastErr, which the next request can then be
    // seen to clear. The broken line counts as an answer: the caller gets a default record with OK
    // false, and the helper stays in use.
    launcher_.setOptions({"--reply=bad={\"ok\":true,", "--ready=fail"});
    ASSERT_FALSE(client().Call({{"cmd", "ping"}}, patient).has_value());
    auto resp = client().Call({{"cmd", "bad"}}, patient);
    ASSERT_TRUE(resp.has_value());
    EXPECT_EQ(*resp, uiaResp{});
    EXPECT_TRUE(client().Status().running);
    EXPECT_EQ(client().Status().lastErr, "");
}

TEST_F(UiaClient, AnOverLongLineEndsTheReaderAndTheHelper) {
    const pid_t first = ping();
    // Under the limit: the buffer grows and the line arrives (not JSON, so an empty record).
    auto big = client().Call({{"cmd", "flood"}, {"bytes", 7u << 20}}, patient);
    ASSERT_TRUE(big.has_value()) << big.error().message;
    EXPECT_FALSE(big->OK);

    // The limit for one line lies between the two sizes: 7,340,032 bytes passed above, 9,437,184
    // do not. The client then gives the helper up, and the caller sees the same message as for a
    // helper that exited.
    auto huge = client().Call({{"cmd", "flood"}, {"bytes", 9u << 20}}, patient);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().message, "補助プロセスが終了しました");
    EXPECT_FALSE(client().Status().running);
    EXPECT_TRUE(processEnded(first));
    EXPECT_NE(ping(), first);
}

TEST_F(UiaClient, ARequestThatCannotBeWrittenKillsTheHelper) {
    const pid_t first = ping();
    // The helper closes its input but stays alive: the next write breaks the pipe, which must
    // come back as an error and not as a signal that ends this program.
    ASSERT_TRUE(client().Call({{"cmd", "closein"}}, patient).has_value());
    auto resp = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_FALSE(resp.has_value());
    EXPECT_TRUE(resp.error().message.starts_with("補助プロセスに要求を送れません: "))
        << resp.error().message;
    EXPECT_FALSE(client().Status().running);
    // A failed write is told to the caller only; unlike a time-out, it leaves lastErr as it was.
    // The message is compared by its beginning because the system's own reason follows.
    EXPECT_EQ(client().Status().lastErr, "");
    EXPECT_TRUE(processEnded(first));
    EXPECT_NE(ping(), first);
}

TEST_F(UiaClient, AScriptThatCannotBeWrittenFailsBeforeAnyStart) {
    std::ofstream(dir_ / "file").put('x');
    dir_ /= "file";  // a data folder that is a file
    auto resp = client().Call({{"cmd", "ping"}}, patient);
    // Restored before the first ASSERT, which leaves the test at once when it fails: TearDown
    // would then remove only the file and leave the folder behind.
    dir_ = dir_.parent_path();
    ASSERT_FALSE(resp.has_value());
    EXPECT_TRUE(resp.error().message.starts_with("補助スクリプト ")) << resp.error().message;
    EXPECT_EQ(client().Status().lastErr, resp.error().message);
    EXPECT_FALSE(client().Status().running);
    EXPECT_TRUE(launcher_.asked().empty());
}

TEST_F(UiaClient, APowerShellThatCannotBeStartedIsReported) {
    // The real launcher, and no powershell.exe on this system's search path.
    auto system = systemProcessLauncher();
    // A client of its own, since the fixture's launcher would put the fake in place of PowerShell.
    // The launcher is declared first, so it outlives the client that refers to it.
    UIA uia(*system, {.dataDir = [this] { return dir_.string(); },
                      .getEnv = [](std::string_view) { return std::string(); }});
    auto resp = uia.Call({{"cmd", "ping"}}, patient);
    ASSERT_FALSE(resp.has_value());
    const std::string prefix = "PowerShell を起動できません: ";
    EXPECT_TRUE(resp.error().message.starts_with(prefix)) << resp.error().message;
    // Some reason must follow the fixed text; its wording is the system's and is not compared.
    EXPECT_GT(resp.error().message.size(), prefix.size());
    EXPECT_EQ(uia.Status().lastErr, resp.error().message);
    EXPECT_FALSE(uia.Status().running);
}

TEST_F(UiaClient, ConfigureRestartsTheHelperOnlyWhenSomethingChanged) {
    client().Configure("PhoneExperienceHost.exe", "スマートフォン連携");
    auto resp = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_TRUE(resp.has_value());
    EXPECT_EQ(resp->Windows,
              (std::vector<std::string>{"PhoneExperienceHost", "スマートフォン連携"}));
    const pid_t first = static_cast<pid_t>(std::stol(resp->Acc));

    // Without its ".exe" the earlier name is the same as this one, so nothing has changed and the
    // helper is kept.
    client().Configure("PhoneExperienceHost", "スマートフォン連携");
    EXPECT_TRUE(client().Status().running);
    EXPECT_EQ(ping(), first);

    // Only recorded: the helper runs on until the next request restarts it.
    client().Configure("PhoneExperienceHost.EXE", "Phone Link");
    EXPECT_TRUE(client().Status().running);
    EXPECT_FALSE(processEnded(first));
    resp = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_TRUE(resp.has_value());
    EXPECT_EQ(resp->Windows, (std::vector<std::string>{"PhoneExperienceHost", "Phone Link"}));
    EXPECT_TRUE(processEnded(first));

    client().Configure("Other.Exe", "");
    ping();
    const auto asked = launcher_.asked();
    ASSERT_EQ(asked.size(), 3u);
    // The ending is removed when written ".exe" or ".EXE", as above, but the mixed spelling ".Exe"
    // goes to the helper unchanged.
    EXPECT_EQ(asked[2].args[8], "Other.Exe");
    EXPECT_EQ(asked[2].args[10], "");
}

TEST_F(UiaClient, RequestsTravelAsPureASCII) {
    const uiaRequest request = {{"cmd", "echo"}, {"text", "通話終了 0120-𠮷 😀"}};
    auto resp = client().Call(request, patient);
    ASSERT_TRUE(resp.has_value());
    // The fake answers with the line exactly as it arrived.
    EXPECT_EQ(resp->Acc, asciiJSON(request));
    // The cast is needed because char may be signed: a byte such as 0xE9 would then be negative
    // and pass as less than 0x80.
    EXPECT_TRUE(std::all_of(resp->Acc.begin(), resp->Acc.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // A character beyond U+FFFF travels as two escapes. For U+20BB7, taking off 0x10000 leaves
    // 0x10BB7; its upper part 0x42 gives d842 and its lower ten bits 0x3B7 give dfb7.
    EXPECT_NE(resp->Acc.find("\\ud842\\udfb7"), std::string::npos);  // 𠮷
    EXPECT_EQ(nlohmann::json::parse(resp->Acc), request);
}

TEST_F(UiaClient, RequestsFromManyThreadsAreServedOneAtATime) {
    constexpr int threads = 8;
    constexpr int perThread = 12;
    std::atomic<int> crossed = 0;
    std::atomic<int> failed = 0;
    UIA& uia = client();  // made once, before the threads share it
    {
        // The jthreads join when this block ends, so the counters below are final when they are
        // read. The threads make 96 requests with delays of 0 to 2 ms, and an answer carrying
        // another request's id counts as crossed.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    const std::string id = std::to_string(t) + "-" + std::to_string(i);
                    auto resp =
                        uia.Call({{"cmd", "tag"}, {"id", id}, {"ms", (t + i) % 3}}, patient);
                    if (!resp) {
                        ++failed;
                    } else if (resp->Acc != id) {
                        ++crossed;
                    }
                }
            });
        }
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(crossed, 0);
    EXPECT_EQ(launcher_.asked().size(), 1u);
}

TEST_F(UiaClient, ElementCommandsSendTheirRequestsAndReadTheAnswers) {
    const std::string el =
        R"({"name":"\u767a\u4fe1","aid":"ButtonCall","type":"Button","cls":"Button",)"
        R"("pid":42,"x":10,"y":-20,"offscreen":false,"enabled":true})";
    // Replies given for the same command are used one after another, so the calls below must keep
    // this order: three for "point", two each for "exists" and "list". $REQ stands for the request
    // line as it arrived.
    launcher_.setOptions({
        "--reply=point={\"ok\":true,\"el\":" + el + "}",
        "--reply=point={\"ok\":false,\"el\":{\"name\":\"\",\"aid\":\"\"}}",
        "--reply=point={\"ok\":false,\"error\":\"no element\"}",
        "--reply=exists={\"ok\":true,\"found\":true,\"acc\":$REQ}",
        "--reply=exists={\"ok\":false,\"error\":\"boom\"}",
        "--reply=invoke={\"ok\":true,\"method\":\"toggle\",\"acc\":$REQ,\"el\":" + el + "}",
        "--reply=settext={\"ok\":false,\"error\":\"novalue\",\"acc\":$REQ}",
        "--reply=list={\"ok\":true,\"windows\":[\"w\"],\"items\":[" + el + "," + el + "]}",
        "--reply=list={\"ok\":false,\"error\":\"list failed\"}",
    });
    const TestPoint hangup{"EndCallButton", "通話終了", "PhoneExperienceHost.exe"};

    auto found = client().Point(100, 200);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, (uiaEl{"発信", "ButtonCall", "Button", "Button", 42, 10, -20, false, true}));
    // Found, but nameless: the recording then tells why it keeps to coordinates.
    const auto nameless = client().Point(1, 2);
    ASSERT_TRUE(nameless.has_value()) << nameless.error().message;
    // This answer has "ok" false but brings an element, and Point returns it. Only the next
    // answer, which has no element at all, becomes an error.
    EXPECT_TRUE(nameless->Name.empty() && nameless->AID.empty());
    EXPECT_EQ(client().Point(1, 2).error().message, "要素なし: no element");

    // The request as the helper received it is echoed back in "acc".
    const auto wire = nlohmann::json{{"cmd", "exists"},
                                     {"aid", "EndCallButton"},
                                     {"name", "通話終了"},
                                     {"proc", "PhoneExperienceHost"}};
    // Sent through Call so that the raw "acc" can be read. It uses up the first "exists" reply,
    // which leaves the failing one for Exists below.
    auto exists = client().Call(specReq("exists", hangup), patient);
    ASSERT_TRUE(exists.has_value());
    EXPECT_EQ(nlohmann::json::parse(exists->Acc), wire);
    EXPECT_EQ(client().Exists(hangup).error().message, "boom");

    auto invoked = client().Invoke(hangup);
    ASSERT_TRUE(invoked.has_value());
    EXPECT_EQ(invoked->Method, "toggle");
    EXPECT_EQ(nlohmann::json::parse(invoked->Acc)["cmd"], "invoke");

    auto set = client().SetText("03-1234-5678", hangup);
    ASSERT_TRUE(set.has_value());
    // SetText hands a refusal back as a value, so the caller can read "novalue" and react to it.
    // Exists and List turn "ok" false into an error instead.
    EXPECT_FALSE(set->OK);
    EXPECT_EQ(set->Error, "novalue");
    auto sent = nlohmann::json::parse(set->Acc);
    EXPECT_EQ(sent["cmd"], "settext");
    EXPECT_EQ(sent["text"], "03-1234-5678");
    EXPECT_EQ(sent["proc"], "PhoneExperienceHost");

    auto listed = client().List();
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->Windows, std::vector<std::string>{"w"});
    EXPECT_EQ(listed->Items.size(), 2u);
    EXPECT_EQ(client().List().error().message, "list failed");
}

// A hostile helper must never hold the client longer than a request's time-out: while no request
// is in progress, Status (what the status push reads every 200 ms) answers at once.
// Each step runs on its own thread so that a client that hangs fails the test instead of it.
template <typename F>
auto withinPatience(F&& step) {
    // The explicit policy matters: a deferred call would run only inside get(), and wait_for would
    // not report it as ready.
    auto done = std::async(std::launch::async, std::forward<F>(step));
    EXPECT_EQ(done.wait_for(patient), std::future_status::ready) << "the client hung";
    return done.get();
}

TEST_F(UiaClient, ConfigureDoesNotWaitForARequestInProgress) {
    // After answering this command the helper reads no more input, so the following ping gets no
    // answer and holds the client until its 3 s are over.
    ASSERT_TRUE(client().Call({{"cmd", "deaf"}}, patient).has_value());
    auto waiting = std::async(std::launch::async, [&] {
        return client().Call({{"cmd", "ping"}}, 3s);
    });
    std::this_thread::sleep_for(200ms);  // the request now holds the client
    withinPatience([&] {
        client().Configure("PhoneExperienceHost", "Phone Link");
        return true;
    });
    // Still pending means that Configure came back while the request was in progress. The new
    // title reaches the helper started after that request has timed out.
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout)
        << "the request ended before its time-out";
    EXPECT_FALSE(waiting.get().has_value());
    const auto resp = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_TRUE(resp.has_value());
    EXPECT_EQ(resp->Windows, (std::vector<std::string>{"PhoneExperienceHost", "Phone Link"}));
}

TEST_F(UiaClient, CloseEndsTheHelperWithoutWaitingForItsRequestAndStartsNoOther) {
    const pid_t first = ping();
    ASSERT_TRUE(client().Call({{"cmd", "deaf"}}, patient).has_value());
    // A request that would wait the whole patience for a deaf helper.
    auto waiting = std::async(std::launch::async, [&] {
        return client().Call({{"cmd", "ping"}}, patient);
    });
    std::this_thread::sleep_for(200ms);
    withinPatience([&] {
        client().Close();
        return true;
    });
    EXPECT_TRUE(eventuallyEnded(first));
    const auto failed = withinPatience([&] { return waiting.get(); });
    ASSERT_FALSE(failed.has_value());
    // The message shows that the waiting request was woken by the helper's end and did not run
    // into its own time-out.
    EXPECT_EQ(failed.error().message, "補助プロセスが終了しました");
    EXPECT_FALSE(client().Status().running);

    // Close is final, unlike kill(): later requests are refused without asking the launcher for a
    // helper.
    const auto refused = client().Call({{"cmd", "ping"}}, patient);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "終了処理中のため UI オートメーション補助は起動しません");
    EXPECT_EQ(launcher_.asked().size(), 1u) << "a helper was started after the close";
    client().kill();  // nothing to stop: harmless
}

TEST_F(UiaClient, AHelperThatStopsReadingCannotBlockAWriteBeyondTheTimeOut) {
    const pid_t first = ping();
    ASSERT_TRUE(client().Call({{"cmd", "deaf"}}, patient).has_value());
    // Far more than a pipe holds, so the write itself would wait for a reader for ever.
    const std::string text(4u << 20, '9');
    auto resp = withinPatience([&] {
        return client().Call({{"cmd", "settext"}, {"text", text}}, 300ms);
    });
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().message, "UI オートメーションが応答しません");
    const auto status = withinPatience([&] { return client().Status(); });
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.lastErr, "応答なし（タイムアウト）");
    EXPECT_TRUE(processEnded(first));
    EXPECT_NE(ping(), first);
}

TEST_F(UiaClient, BinaryNoiseAndFloodsNeitherAnswerNorStallRequests) {
    struct Case {
        const char* what;
        nlohmann::json request;
        bool helperSurvives;
    };
    const Case cases[] = {
        {"a megabyte of binary noise before the answer",
         {{"cmd", "junk"}, {"bytes", 1u << 20}},
         true},
        {"one line of 100 MiB", {{"cmd", "flood"}, {"bytes", 100u << 20}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t first = ping();
        auto resp = withinPatience([&] { return client().Call(c.request, patient); });
        if (c.helperSurvives) {
            ASSERT_TRUE(resp.has_value()) << resp.error().message;
            EXPECT_EQ(resp->Acc, "after junk");
            EXPECT_EQ(ping(), first);
        } else {
            ASSERT_FALSE(resp.has_value());
            EXPECT_EQ(resp.error().message, "補助プロセスが終了しました");
            EXPECT_TRUE(processEnded(first));
        }
        EXPECT_EQ(withinPatience([&] { return client().Status(); }).running, c.helperSurvives);
    }
}

TEST_F(UiaClient, AHelperChatteringWithoutEndKeepsTheClientResponsive) {
    ASSERT_TRUE(client().Call({{"cmd", "chatter"}}, patient).has_value());
    // Its lines fill the bounded queue and then wait in the pipe; every request still gets a
    // line at once, and between requests the status is there.
    for (int i = 0; i < 20; ++i) {
        // The test does not use ping() here: the line a request gets may be chatter instead of its
        // own answer, so only its arrival is checked and not its content.
        auto resp = withinPatience([&] { return client().Call({{"cmd", "ping"}}, patient); });
        ASSERT_TRUE(resp.has_value()) << resp.error().message;
        EXPECT_TRUE(withinPatience([&] { return client().Status(); }).running);
    }
    client().Close();
    EXPECT_FALSE(client().Status().running);
}

// Threads of this process, from /proc.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

TEST_F(UiaClient, AHelperExitingAfterEveryRequestIsRestartedWithoutLeaks) {
    std::vector<pid_t> pids;
    std::size_t threadsAfterWarmUp = 0;
    for (int round = 0; round < 30; ++round) {
        pids.push_back(ping());
        auto gone = withinPatience([&] { return client().Call({{"cmd", "exit"}}, patient); });
        ASSERT_FALSE(gone.has_value());
        EXPECT_EQ(gone.error().message, "補助プロセスが終了しました");
        EXPECT_FALSE(client().Status().running);
        // Measured after five full rounds, so that threads started once and kept are already in
        // the count and only growth from round to round shows.
        if (round == 4) {
            threadsAfterWarmUp = threadCount();
        }
    }
    // Every helper was a new process, and every one has been reaped (no zombie left behind).
    EXPECT_EQ(std::set<pid_t>(pids.begin(), pids.end()).size(), pids.size());
    for (const pid_t pid : pids) {
        EXPECT_TRUE(eventuallyEnded(pid));
    }
    // The readers of ended helpers do not pile up: a leak adds a thread a round, 25 since the
    // warm-up. The margin allows for the last helper's reader still ending and for a thread the
    // sanitizer's runtime starts on its own.
    EXPECT_LE(threadCount(), threadsAfterWarmUp + 2);
}

}  // namespace
}  // namespace quorvane
