// The window's rules for a browser control that fails: when its creation is tried again, and
// what a failed browser process leads to.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "win/webview2_abi.hpp"
#include "win/webview2_recovery.hpp"

namespace quorvane::win {
namespace {

TEST(ControllerCreation, IsTriedTwiceMoreExceptWhenTheDataFolderIsInUse) {
    const struct {
        HRESULT result;
        int attempts;
        bool again;
    } cases[] = {
        {E_FAIL, 1, true},
        {E_FAIL, 2, true},
        {E_FAIL, 3, false},  // three tries in all
        {E_ABORT, 1, true},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 2, true},
        {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 1, false},
        {S_OK, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retryControllerCreation(c.result, c.attempts), c.again)
            << std::hex << c.result << " after " << std::dec << c.attempts;
    }
    EXPECT_EQ(kUserDataFolderInUse, HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

TEST(ProcessFailure, EachKindHasItsAnswer) {
    using namespace webview2;
    const struct {
        ProcessFailedKind kind;
        bool reload;
        bool newBrowser;
        const char* logLine;
    } cases[] = {
        {renderProcessExited, true, false,
         "画面部品（WebView2）のページのプロセスが終了したため、ページを読み込み直します"},
        {browserProcessExited, false, true,
         "画面部品（WebView2）のブラウザー プロセスが終了したため、画面部品を作り直します"},
        {frameRenderProcessExited, false, false,
         "画面部品（WebView2）の補助プロセスが終了しました（種類 3）"},
        {gpuProcessExited, false, false,
         "画面部品（WebView2）の補助プロセスが終了しました（種類 6）"},
        {static_cast<ProcessFailedKind>(42), false, false,
         "画面部品（WebView2）の補助プロセスが終了しました（種類 42）"},
    };
    for (const auto& c : cases) {
        ProcessFailureWatch watch;
        const ProcessFailureResponse response = watch.failed(c.kind);
        EXPECT_EQ(response.reloadPage, c.reload) << c.kind;
        EXPECT_EQ(response.newBrowser, c.newBrowser) << c.kind;
        EXPECT_EQ(response.logLine, c.logLine) << c.kind;
    }
}

// A page that hangs is reported again while it hangs; one report alone is often a long script.
TEST(ProcessFailure, AHungPageIsReloadedOnlyOnItsSecondReportInARow) {
    using namespace webview2;
    const std::string noticed = "画面部品（WebView2）のページが応答していません";
    const std::string reloads =
        "画面部品（WebView2）のページが応答しないため、ページを読み込み直します";
    ProcessFailureWatch watch;
    const auto reloadsOn = [&](const char* step) {
        const ProcessFailureResponse response = watch.failed(renderProcessUnresponsive);
        EXPECT_FALSE(response.newBrowser) << step;
        EXPECT_EQ(response.logLine, response.reloadPage ? reloads : noticed) << step;
        return response.reloadPage;
    };
    EXPECT_FALSE(reloadsOn("first"));
    EXPECT_TRUE(reloadsOn("second"));
    // The reload starts the count afresh.
    EXPECT_FALSE(reloadsOn("after the reload"));
    // A page that called the program in between was alive: its next hang counts from one.
    watch.pageAnswered();
    EXPECT_FALSE(reloadsOn("after an answer"));
    EXPECT_TRUE(reloadsOn("second after the answer"));
    // So does a page whose process was replaced.
    EXPECT_FALSE(reloadsOn("before the exit"));
    EXPECT_TRUE(watch.failed(renderProcessExited).reloadPage);
    EXPECT_FALSE(reloadsOn("after the exit"));
}

// Making the control again after its browser process ended, on a stand-in of the runtime that
// answers each creation with a scripted result.
TEST(BrowserRebuild, MakesTheEnvironmentThenTheControlAsAtStartThenLoadsThePage) {
    const struct {
        const char* name;
        HRESULT environment;
        std::vector<HRESULT> controllers;  // the runtime's answers, one per try
        std::vector<std::string> steps;
        std::optional<HRESULT> error;
    } cases[] = {
        {"at once", S_OK, {S_OK}, {"environment", "controller", "load"}, std::nullopt},
        {"on the third try",
         S_OK,
         {E_ABORT, E_FAIL, S_OK},
         {"environment", "controller", "pause", "controller", "pause", "controller", "load"},
         std::nullopt},
        {"never",
         S_OK,
         {E_FAIL, E_FAIL, E_FAIL},
         {"environment", "controller", "pause", "controller", "pause", "controller"},
         E_FAIL},
        {"folder held by another program",
         S_OK,
         {kUserDataFolderInUse},
         {"environment", "controller"},
         kUserDataFolderInUse},
        {"no environment", E_ACCESSDENIED, {}, {"environment"}, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        std::vector<std::string> steps;
        std::size_t tries = 0;
        const auto rebuilt = rebuildBrowser(BrowserRebuildSteps{
            .createEnvironment =
                [&] {
                    steps.push_back("environment");
                    return c.environment;
                },
            .createController =
                [&] {
                    steps.push_back("controller");
                    return tries < c.controllers.size() ? c.controllers[tries++] : E_UNEXPECTED;
                },
            .pause = [&] { steps.push_back("pause"); },
            .loadPage = [&] { steps.push_back("load"); },
        });
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(rebuilt.has_value(), !c.error.has_value()) << c.name;
        if (c.error && !rebuilt) {
            EXPECT_EQ(rebuilt.error(), *c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorvane::win
