#include "win/webview2_recovery.hpp"

#include "win/webview2_abi.hpp"

namespace quorvane::win {

ProcessFailureResponse respondToProcessFailure(int kind) {
    using namespace webview2;
    switch (kind) {
        case renderProcessExited:
            return {
                "画面部品（WebView2）のページのプロセスが終了したため、ページを読み込み直します",
                true};
        case renderProcessUnresponsive:
            // The runtime does not end a hung page itself; a new load replaces its process.
            return {"画面部品（WebView2）のページが応答しないため、ページを読み込み直します", true};
        case browserProcessExited:
            // The control is closed with it; only a new control would show the page again.
            return {
                "画面部品（WebView2）のブラウザー プロセスが終了しました。画面が表示されない場合は"
                "クオルヴェインを起動し直してください",
                false};
        default:
            // Frames, GPU and helper processes: the runtime starts them again by itself, and the
            // page has no frames of its own.
            return {"画面部品（WebView2）の補助プロセスが終了しました（種類 " +
                        std::to_string(kind) + "）",
                    false};
    }
}

}  // namespace quorvane::win
