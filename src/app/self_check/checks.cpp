/*
 * Turns gathered facts into report lines without asking the system anything. Each check records
 * its details and tests for trouble from the most basic cause onwards, returning at the first
 * failure, so the advice names the obstacle to clear first. Details recorded before that return
 * stay in the failed line, which is why many are set ahead of the tests.
 */
#include "app/self_check/checks.hpp"

#include <cmath>

#include "app/util/printf_text.hpp"

namespace quorvane {
namespace {

// The line counts as failed until pass() marks it, since CheckItem starts with ok false.
CheckItem item(std::string id, std::string title) {
    CheckItem out;
    out.id = std::move(id);
    out.title = std::move(title);
    return out;
}

// Returns the caller's own item, so that a check can end in one statement; the check's return by
// value then copies it before the local goes.
CheckItem& pass(CheckItem& out, std::string advice) {
    out.ok = true;
    out.advice = std::move(advice);
    return out;
}

CheckItem& fail(CheckItem& out, std::string advice) {
    out.ok = false;
    out.advice = std::move(advice);
    return out;
}

// Rounds to the nearest multiple of `step`, which must not be zero: 48.26 with step 0.1 gives
// 482.6, then 483, then 48.3.
double rounded(double value, double step) {
    return std::round(value / step) * step;
}

}  // namespace

std::string browserVersion(std::string_view userAgent) {
    // The order matters: Edge's user agent also contains "Chrome/", so looking for that first
    // would hide the Edge version.
    for (const std::string_view product : {"Edg/", "Chrome/"}) {
        if (const auto at = userAgent.find(product); at != std::string_view::npos) {
            // The result keeps the product name and runs to the next space, or to the end of the
            // text when none follows.
            const auto end = userAgent.find(' ', at);
            return std::string(
                userAgent.substr(at, end == std::string_view::npos ? end : end - at));
        }
    }
    return {};
}

CheckItem browserCheck(const BrowserFacts& facts) {
    CheckItem out = item("browser", "画面部品（WebView2）");
    // Tested before the page, because without the control no page can load and the advice below
    // would name the wrong cause.
    if (!facts.hostError.empty()) {
        out.details["error"] = facts.hostError;
        return fail(
            out,
            "Microsoft Edge WebView2 ランタイムをインストールしてから、もう一度起動してください");
    }
    // Has to return before the lines below, which read the page's facts.
    if (!facts.page) {
        out.details["pageLoaded"] = false;
        return fail(out, "画面が読み込まれませんでした。プログラムを起動し直してください");
    }
    out.details["version"] = browserVersion(facts.page->userAgent);
    out.details["userAgent"] = facts.page->userAgent;
    out.details["pageLoaded"] = true;
    out.details["roundTripMs"] = rounded(facts.page->roundTripMs, 0.1);
    return pass(out, "画面とプログラムの間のやり取りは正常です");
}

CheckItem helperCheck(const HelperFacts& facts) {
    CheckItem out = item("helper", "UI 自動操作の補助（PowerShell）");
    // What the helper said of itself is recorded before the failure tests, so it also appears when
    // the start failed. Empty values get no key.
    if (!facts.powerShellVersion.empty()) {
        out.details["powerShell"] = facts.powerShellVersion;
    }
    if (!facts.languageMode.empty()) {
        out.details["languageMode"] = facts.languageMode;
    }
    out.details["readySec"] = rounded(facts.readySeconds, 0.1);
    if (!facts.timing.empty()) {
        out.details["timing"] = facts.timing;
    }
    if (!facts.startError.empty()) {
        out.details["error"] = facts.startError;
        return fail(out,
                    "PowerShell の補助を起動できません。セキュリティソフトが PowerShell "
                    "を止めていないか確認してください");
    }
    // The comparison is exact, so an empty mode fails here as well.
    if (facts.languageMode != "FullLanguage") {
        return fail(out, "PowerShell が制限モード（" + facts.languageMode +
                             "）のため使えません。パソコンの管理者に確認してください");
    }
    // Not measured separately: it follows from a helper that answered in full language mode, and
    // the key is missing from lines that failed earlier.
    out.details["compiled"] = true;
    if (!facts.windows) {
        out.details["error"] = facts.listError;
        return fail(out,
                    "ウィンドウの一覧を取得できませんでした。プログラムを起動し直してください");
    }
    out.details["windows"] = *facts.windows;
    return pass(out, "UI 自動操作の補助は正常に動作しています");
}

CheckItem audioCheck(const AudioFacts& facts) {
    CheckItem out = item("audio", "通話音声の取り込み");
    // The name if known, else the label for the default, else the bare id, so that a selected
    // device that has gone can still be told from the report.
    out.details["device"] = !facts.deviceName.empty() ? facts.deviceName
                            : facts.deviceId.empty()  ? "既定の通信デバイス"
                                                      : facts.deviceId;
    if (!facts.listError.empty()) {
        out.details["error"] = facts.listError;
        return fail(out, "出力デバイスの一覧を取得できません。サウンドの設定を確認してください");
    }
    // An empty id means the default was wanted, so no output device exists at all; otherwise only
    // the selected one is missing and another can be chosen.
    if (!facts.deviceFound) {
        return fail(out,
                    facts.deviceId.empty()
                        ? "出力デバイスがありません。スピーカーかヘッドセットを接続してください"
                        : "選択した出力デバイスが見つかりません。音声判定タブで選び直してください");
    }
    // A device was found but no tone was tried, as happens when the run was given no function to
    // play one.
    if (!facts.tone) {
        return fail(out, "テスト音を再生できませんでした");
    }
    const ToneFacts& tone = *facts.tone;
    out.details["toneHz"] = tone.expectedHz;
    if (!tone.error.empty()) {
        out.details["error"] = tone.error;
        return fail(out,
                    "テスト音を再生または取り込みできませんでした。出力デバイスを確認してください");
    }
    // Recorded before the verdict, so a tone that was not heard still shows what was measured in
    // its place.
    out.details["measuredHz"] = rounded(tone.measuredHz, 0.1);
    out.details["levelDbfs"] = rounded(tone.levelDbfs, 0.1);
    if (!tone.heard) {
        return fail(
            out,
            "テスト音が取り込めませんでした。通話の音が出るデバイスを音声判定タブで選んでください");
    }
    return pass(out, printfText("テスト音（%.0f Hz）を取り込めました。通話の音声は判定に届きます",
                                tone.expectedHz));
}

CheckItem phoneLinkCheck(const PhoneLinkFacts& facts) {
    CheckItem out = item("phonelink", "スマートフォン連携");
    if (!facts.error.empty()) {
        out.details["error"] = facts.error;
        return fail(out, "UI 自動操作の補助が使えないため確認できません");
    }
    out.details["installed"] = facts.installed;
    if (!facts.packageVersion.empty()) {
        out.details["version"] = facts.packageVersion;
    }
    out.details["running"] = facts.running;
    out.details["linked"] = facts.linked;
    out.details["ButtonCall"] = facts.callButton;
    out.details["keypad"] = facts.keypad;
    // Outside a call the button is not expected, so a false value there would only mislead the
    // reader.
    if (facts.inCall) {
        out.details["EndCallButton"] = facts.endCallButton;
    }
    if (facts.slowestMs > 0) {
        out.details["slowestMs"] = facts.slowestMs;
    }
    // Each state presupposes the one before it: installed, running, linked, then the controls of
    // the call page. A program that is not running also has no keypad, and must not lead to the
    // keypad's advice.
    if (!facts.installed) {
        return fail(
            out,
            "スマートフォン連携がインストールされていません。Microsoft Store から入れてください");
    }
    if (!facts.running) {
        return fail(
            out,
            "スマートフォン連携が起動していません。［スマートフォン連携を開く］を押してください");
    }
    if (!facts.linked) {
        return fail(
            out, "スマートフォンが連携されていません。スマートフォン連携の画面で連携してください");
    }
    if (!facts.keypad || !facts.callButton) {
        return fail(
            out,
            "通話画面のキーパッドが見つかりません。スマートフォン連携で［通話］を開いてください");
    }
    // A missing end-call button counts only during a call; an idle phone passes without it.
    if (facts.inCall && !facts.endCallButton) {
        return fail(out,
                    "通話中の画面に終話ボタンが見つかりません。座標クリック方式を設定してください");
    }
    return pass(out, "スマートフォン連携の通話画面を操作できます");
}

CheckItem dataCheck(const DataFacts& facts) {
    CheckItem out = item("data", "データフォルダー");
    out.details["folder"] = facts.folder;
    out.details["historyDays"] = facts.historyDays;
    // Both history figures are 0 when the history folder could not be listed, so read them
    // together with the error.
    out.details["historyToday"] = facts.historyRecords;
    // The three problems share the key "error" and the first one returns, so a line shows one
    // problem even when several exist.
    if (!facts.writeError.empty()) {
        out.details["error"] = facts.writeError;
        return fail(out, "データフォルダーに書き込めません。設定と履歴が保存されません");
    }
    if (!facts.settingsError.empty()) {
        out.details["error"] = facts.settingsError;
        return fail(out, "設定ファイルを読めません。設定画面で保存し直してください");
    }
    if (!facts.historyError.empty()) {
        out.details["error"] = facts.historyError;
        return fail(out, "発信履歴を読めません");
    }
    return pass(out, "設定と履歴を保存できます");
}

}  // namespace quorvane
