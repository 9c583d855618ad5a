#include "win/webview2_recovery.hpp"

#include "win/webview2_abi.hpp"

namespace quorvane::win {

ProcessFailureResponse ProcessFailureWatch::failed(int kind) {
    using namespace webview2;
    switch (kind) {
        case renderProcessExited:
            unresponsiveReports_ = 0;
            return {
                "画面部品（WebView2）のページのプロセスが終了したため、ページを読み込み直します",
                true, false};
        case renderProcessUnresponsive:
            if (++unresponsiveReports_ < 2) {
                return {"画面部品（WebView2）のページが応答していません", false, false};
            }
            unresponsiveReports_ = 0;
            // The runtime does not end a hung page itself; a new load replaces its process.
            return {"画面部品（WebView2）のページが応答しないため、ページを読み込み直します", true,
                    false};
        case browserProcessExited:
            unresponsiveReports_ = 0;
            return {
                "画面部品（WebView2）のブラウザー プロセスが終了したため、画面部品を作り直します",
                false, true};
        default:
            // Frames, GPU and helper processes: the runtime starts them again by itself, and the
            // page has no frames of its own.
            return {"画面部品（WebView2）の補助プロセスが終了しました（種類 " +
                        std::to_string(kind) + "）",
                    false, false};
    }
}

std::expected<void, HRESULT> rebuildBrowser(const BrowserRebuildSteps& steps) {
    if (const HRESULT environment = steps.createEnvironment(); FAILED(environment)) {
        return std::unexpected(environment);
    }
    for (int attempts = 1;; ++attempts) {
        const HRESULT controller = steps.createController();
        if (SUCCEEDED(controller)) {
            break;
        }
        if (!retryControllerCreation(controller, attempts)) {
            return std::unexpected(controller);
        }
        steps.pause();
    }
    steps.loadPage();
    return {};
}

}  // namespace quorvane::win
