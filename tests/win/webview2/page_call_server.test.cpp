// The page's calls as the main window serves them: on a worker of their own, so that the window
// thread answers its messages while a call waits (for a helper that does not answer, here a
// function that waits 5 s as such a call would), with the answers and the save dialog brought
// back to the window thread.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "win/host_window.hpp"
#include "win/page_calls.hpp"

namespace quorvane::win {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

std::unique_ptr<HostWindow> makeWindow() {
    auto window = HostWindow::create(L"クオルヴェイン テスト", {640, 480}, RGB(0xF4, 0xF5, 0xF7));
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? std::move(*window) : nullptr;
}

PageCall callOf(std::uint64_t id, const std::string& name) {
    return PageCall{id, name, json::array()};
}

TEST(PageCallServer, TheWindowAnswersWithin200MsWhileACallWaitsFiveSeconds) {
    auto window = makeWindow();
    ASSERT_TRUE(window);
    const DWORD windowThread = GetCurrentThreadId();

    std::atomic<bool> waiting = false;
    std::atomic<DWORD> callThread = 0;
    std::mutex mu;
    std::vector<std::string> runs;     // the functions, as they ran
    std::vector<std::string> answers;  // the settle scripts, as they came
    PageCalls calls;
    calls.bind("goPLCheck", [&](const json&) -> PageResult {
        callThread = GetCurrentThreadId();
        waiting = true;
        std::this_thread::sleep_for(5s);
        {
            std::lock_guard lock(mu);
            runs.push_back("goPLCheck");
        }
        return std::unexpected(Error{"UI オートメーションが応答しません"});
    });
    calls.bind("goVersion", [&](const json&) -> PageResult {
        std::lock_guard lock(mu);
        runs.push_back("goVersion");
        return ordered_json("1.3.0");
    });

    std::atomic<bool> answersOnWindowThread = true;
    PageCallServer server(calls, [&](std::uint64_t id, std::string settle) {
        window->dispatch([&, id, settle = std::move(settle)] {
            answersOnWindowThread = answersOnWindowThread && GetCurrentThreadId() == windowThread;
            std::lock_guard lock(mu);
            answers.push_back(settle);
            if (id == 2) {
                window->close();
            }
        });
    });
    server.receive(callOf(1, "goPLCheck"));
    server.receive(callOf(2, "goVersion"));

    // Another program (or Windows, deciding whether the window hangs) sends it a message.
    std::atomic<bool> answered = false;
    std::atomic<long long> answeredInMs = -1;
    std::thread prober([&] {
        while (!waiting) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(300ms);  // well into the call's wait
        DWORD_PTR result = 0;
        const auto sent = std::chrono::steady_clock::now();
        answered =
            SendMessageTimeoutW(window->handle(), WM_NULL, 0, 0, SMTO_NORMAL, 200, &result) != 0;
        answeredInMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - sent)
                           .count();
    });
    window->run();  // ends with the second call's answer
    prober.join();
    server.stop();

    EXPECT_TRUE(answered) << "the window did not answer within 200 ms";
    EXPECT_LT(answeredInMs, 200);
    EXPECT_NE(callThread, windowThread);
    EXPECT_TRUE(answersOnWindowThread);
    EXPECT_EQ(runs, (std::vector<std::string>{"goPLCheck", "goVersion"}));
    EXPECT_EQ(answers,
              (std::vector<std::string>{
                  settleScript(1, std::unexpected(Error{"UI オートメーションが応答しません"})),
                  "window.__quorvaneSettle && __quorvaneSettle(2,true,\"1.3.0\")"}));
}

// The save dialog must belong to the window's thread; a call asks for it from the worker. When
// the window goes before it could run, the call gets no path instead of waiting for ever.
TEST(PageCallServer, WorkForTheWindowThreadRunsThereOrIsGivenUpWithTheWindow) {
    auto window = makeWindow();
    ASSERT_TRUE(window);
    const DWORD windowThread = GetCurrentThreadId();
    const auto toWindow = [&](std::function<void()> work) { window->dispatch(std::move(work)); };

    std::promise<std::optional<DWORD>> ranOn;
    std::thread worker([&] {
        ranOn.set_value(callOnWindowThread<std::optional<DWORD>>(
            toWindow, [] { return std::optional<DWORD>(GetCurrentThreadId()); }, std::nullopt));
        window->dispatch([&] { window->close(); });
    });
    window->run();
    worker.join();
    EXPECT_EQ(ranOn.get_future().get(), std::optional<DWORD>(windowThread));

    // Nobody runs the window's messages any more; destroying it drops the queued request.
    std::promise<void> queued;
    auto given = std::async(std::launch::async, [&] {
        return callOnWindowThread<std::optional<std::string>>(
            [&](std::function<void()> work) {
                window->dispatch(std::move(work));
                queued.set_value();
            },
            [] { return std::optional<std::string>("C:\\x.csv"); }, std::nullopt);
    });
    queued.get_future().wait();
    window->destroy();
    ASSERT_EQ(given.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(given.get(), std::nullopt);
}

}  // namespace
}  // namespace quorvane::win
