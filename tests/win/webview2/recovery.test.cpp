// The window's rules for a browser control that fails: when its creation is tried again, and
// what a failed browser process leads to.

#include <windows.h>

#include <gtest/gtest.h>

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

TEST(ProcessFailure, ThePageIsLoadedAgainWhenItsOwnProcessFailed) {
    using namespace webview2;
    const struct {
        ProcessFailedKind kind;
        bool reload;
        const char* logLine;
    } cases[] = {
        {renderProcessExited, true,
         "画面部品（WebView2）のページのプロセスが終了したため、ページを読み込み直します"},
        {renderProcessUnresponsive, true,
         "画面部品（WebView2）のページが応答しないため、ページを読み込み直します"},
        {browserProcessExited, false,
         "画面部品（WebView2）のブラウザー プロセスが終了しました。画面が表示されない場合は"
         "クオルヴェインを起動し直してください"},
        {frameRenderProcessExited, false,
         "画面部品（WebView2）の補助プロセスが終了しました（種類 3）"},
        {gpuProcessExited, false, "画面部品（WebView2）の補助プロセスが終了しました（種類 6）"},
        {static_cast<ProcessFailedKind>(42), false,
         "画面部品（WebView2）の補助プロセスが終了しました（種類 42）"},
    };
    for (const auto& c : cases) {
        const ProcessFailureResponse response = respondToProcessFailure(c.kind);
        EXPECT_EQ(response.reloadPage, c.reload) << c.kind;
        EXPECT_EQ(response.logLine, c.logLine) << c.kind;
    }
}

}  // namespace
}  // namespace quorvane::win
