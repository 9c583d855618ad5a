/*
 * Builds the text and flags of the setup's message boxes; showing them and reading the answer is
 * left to the caller. The texts pass through box(), which adds the foreground flag. In the yes/no
 * boxes, the setup flow takes answerYes as consent and any other result as a no.
 */
#include "setup/setup_boxes.hpp"

#include <string_view>

#include "platform/paths.hpp"
#include "setup/setup_layout.hpp"

namespace quorvane::setup {
namespace {

constexpr std::string_view runningText =
    "クオルヴェイン が起動中です。終了してから［はい］を押してください。";

// A system message ends with its own full stop; the sentence around it adds one.
std::string withoutFinalStop(std::string text) {
    // "。" takes three bytes in UTF-8, so the cut uses the stop's own size. "Access denied."
    // becomes "Access denied", and installDoneBox then adds its "。".
    for (const std::string_view stop : {"。", "."}) {
        while (text.ends_with(stop)) {
            text.resize(text.size() - stop.size());
        }
    }
    return text;
}

Box box(std::string text, unsigned flags) {
    return Box{std::move(text), flags | boxSetForeground};
}

}  // namespace

Box installConfirmBox(const std::filesystem::path& installFolder) {
    return box(std::string(productName) + " " + std::string(productVersion) +
                   " をインストールします。\n\nインストール先:\n" + pathToUtf8(installFolder) +
                   "\n\n（管理者権限は不要です。このユーザーのみに導入されます）\n\n続行しますか？",
               boxYesNo | boxIconQuestion);
}

// Shown again after a short wait as long as the program still runs and the user answers yes; a no
// ends setup before anything is written.
Box installRunningBox() {
    return box(std::string(runningText) + "\n［いいえ］でセットアップを中止します。",
               boxYesNo | boxIconExclamation);
}

Box uninstallConfirmBox() {
    return box("クオルヴェイン をアンインストールしますか？", boxYesNo | boxIconQuestion);
}

Box uninstallRunningBox() {
    return box(std::string(runningText), boxYesNo | boxIconExclamation);
}

Box deleteDataBox(const std::filesystem::path& dataFolder) {
    return box("設定・登録音声・ログ（" + pathToUtf8(dataFolder) +
                   "）も削除しますか？\n［いいえ］を選ぶと、再インストール時に設定を引き継げます。",
               boxYesNo | boxIconQuestion);
}

// uninstall() shows this box before it starts the delayed removal of the install folder, which
// therefore waits for the answer.
Box uninstallDoneBox() {
    return box("アンインストールが完了しました。", boxOk | boxIconInformation);
}

Box errorBox(const std::string& message) {
    return box("エラーが発生しました:\n" + message, boxOk | boxIconError);
}

Box installDoneBox(const InstallNotes& notes) {
    std::string text =
        "インストールが完了しました。\n\nデスクトップとスタートメニューに「クオルヴェイン」を作成し"
        "ました。\n利用マニュアル（PDF）もスタートメニューから開けます。";
    // A failed shortcut does not fail the installation, so the note gives the program's path for
    // starting it directly.
    if (notes.shortcutError) {
        text += "\n\n（ショートカットの作成に一部失敗しました: " +
                withoutFinalStop(*notes.shortcutError) + "。\n" + pathToUtf8(notes.program) +
                " を直接起動してください）";
    }
    if (notes.webview2Missing) {
        text +=
            "\n\n注意: Microsoft Edge WebView2 "
            "ランタイムが見つかりません。起動しない場合は Microsoft のサイトからインストールしてく"
            "ださい。";
    }
    text += "\n\n今すぐ起動しますか？";
    return box(std::move(text), boxYesNo | boxIconInformation);
}

}  // namespace quorvane::setup
