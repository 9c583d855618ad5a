// The user manual as the build prints it, read back with poppler's tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/product_version.h"

namespace {

// Both roots come from macros that have to be string literals set at build time. Only the
// command-line tools open this path, so a manual that was not printed shows up as a failed
// command.
const std::filesystem::path pdf =
    std::filesystem::path(QUORVANE_BINARY_DIR) / "manual" / "manual.pdf";
const std::filesystem::path source = std::filesystem::path(QUORVANE_SOURCE_DIR) / "docs" / "manual";

// Hands the command to the shell and collects its standard output; standard error is not captured.
// If the pipe cannot be opened the result is empty and nothing is recorded here, so the caller's
// own checks on the text have to catch it.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    // fread gives 0 at the end of the output, which stops the loop. The count goes to append
    // because the buffer has no terminating zero.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    // pclose waits for the command and returns its wait status. It has to follow the full read:
    // closing earlier could end a tool that is still writing. EXPECT rather than ASSERT, since
    // this function returns a value.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// Single quotes keep spaces and dollar signs from the shell. Nothing is escaped, so the path must
// not contain a single quote itself.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

TEST(ManualPdf, TitleIsTheProductsManual) {
    const std::string info = run("pdfinfo -enc UTF-8 " + quoted(pdf));
    std::smatch title;
    // The leading group ties "Title:" to the start of a line, and group 2 runs to the end of that
    // line. The match points into info, so info must outlive it.
    ASSERT_TRUE(std::regex_search(info, title, std::regex("(^|\n)Title: +([^\n]*)")));
    EXPECT_EQ(title[2].str(), "クオルヴェイン 利用マニュアル");
}

TEST(ManualPdf, JapaneseTextOfEveryTopicExtracts) {
    // The final "-" sends the text to standard output instead of a file beside the PDF.
    std::string text = run("pdftotext -enc UTF-8 " + quoted(pdf) + " -");
    // Lines break anywhere in Japanese text; compare without them.
    std::erase(text, '\n');
    for (const char* part : {"インストール",
                             "Quorvane-Setup.exe",
                             "自動（推奨・設定不要）",
                             "記録方式（従来）",
                             "tel: リンク",
                             "3 秒のカウントダウン",
                             "直前の音声を登録",
                             "緊急停止",
                             "Ctrl+Alt+S",
                             "判定がおかしいとき",
                             "判定方式",
                             "従来（1.2 の判定）",
                             "判定の誤りを知らせる",
                             "(loopback)",
                             "発信の履歴",
                             "5 分ごとの結果",
                             "つながるまで（リダイアルごと）",
                             "CSV に書き出す",
                             "履歴を残す日数",
                             "動作チェック",
                             "チェック開始",
                             "通話音声の取り込み",
                             "結果をコピー",
                             "［番号］",
                             "--self-check",
                             "困ったときは",
                             "保存しました",
                             "後から変えることはできません",
                             "スマートフォン連携の準備",
                             "UI自動操作",
                             "使い方（マニュアル）",
                             "応答するまで通知を繰り返す",
                             "アンインストール",
                             // Every control of the page by its own words, tab by tab.
                             "スマートフォン連携を準備中",
                             "スマートフォン連携を確認できません",
                             "再確認",
                             "スマートフォン連携を表示",
                             "アプリ起動時にスマートフォン連携を起動し、連携済みなら最小化する",
                             "① タイミング",
                             "最大発信回数（0 = 無制限）",
                             "無反応で切断（秒、0 = しない）",
                             "呼出中のまま切断（秒、0 = しない）",
                             "切断ボタンが消えたら通話終了とみなして即再発信",
                             "対象ウィンドウ",
                             "番号をキーボード入力で入れる",
                             "URI テンプレート（tel: リンクのとき）",
                             "切断ボタンの記録を消去",
                             "切断キー（キー操作のとき。例: Esc / Ctrl+E）",
                             "再取得",
                             "再読込",
                             "（見つかりません: 機器の名前）",
                             "4 秒以上途切れないトーン（連続音）も再発信",
                             "詳細パラメーター",
                             "無音とみなす音量（dBFS）",
                             "トーン判定の集中度（0〜1）",
                             "音声ありと判定する長さ（秒）",
                             "登録音声の一致しきい値（0〜1）",
                             "範囲（0.3 以上）に合わせて 0.3 にしました",
                             "空欄は保存しません"}) {
        // Spaces are dropped on both sides, so "3 秒のカウントダウン" is looked up as "3秒のカウントダウン" however
        // the extraction spaced it. Removing single bytes cannot split a character, because
        // multi-byte UTF-8 sequences contain no ASCII bytes.
        std::string wanted = part;
        std::erase(wanted, ' ');
        std::string haystack = text;
        std::erase(haystack, ' ');
        EXPECT_NE(haystack.find(wanted), std::string::npos) << part;
    }
}

// The version is the project's, filled in when the manual is printed: on the cover and in the
// text, with no placeholder left over.
TEST(ManualPdf, NamesTheProjectsVersion) {
    std::string text = run("pdftotext -enc UTF-8 " + quoted(pdf) + " -");
    std::erase(text, '\n');
    std::erase(text, ' ');
    // The macro joins the neighbouring literals: a version "1.2.3" gives "クオルヴェイン1.2.3利用マニュアル".
    // This matches across the cover's separate lines only because line breaks and spaces were
    // erased first.
    EXPECT_NE(text.find("クオルヴェイン" QUORVANE_VERSION "利用マニュアル"), std::string::npos);
    EXPECT_NE(text.find("バージョン" QUORVANE_VERSION "のもの"), std::string::npos);
    // Inside quotes the macro is not expanded, so this looks for the placeholder's own name.
    EXPECT_EQ(text.find("QUORVANE_VERSION"), std::string::npos);
}

TEST(ManualPdf, CarriesEveryScreenshotTheSourceShows) {
    std::ifstream in(source / "index.html");
    std::stringstream html;
    html << in.rdbuf();
    const std::string page = html.str();
    std::vector<std::string> images;
    // Counts only tags written with src as the first attribute; a screenshot added in another form
    // would upset the comparison at the end.
    const std::regex img("<img src=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), img);
         it != std::sregex_iterator(); ++it) {
        images.push_back((*it)[1].str());
        EXPECT_TRUE(std::filesystem::exists(source / (*it)[1].str())) << (*it)[1].str();
    }
    // Without this, a source that could not be read would give no images and could agree with a
    // PDF that has no pictures.
    ASSERT_FALSE(images.empty());

    // Each screenshot appears as a full-size picture of the window's client area.
    const std::string list = run("pdfimages -list " + quoted(pdf));
    // Matches the page, number, type, width and height columns. Requiring the type "image" leaves
    // out mask rows, and stopping before the line end leaves the next row its leading newline.
    const std::regex row("\n +[0-9]+ +[0-9]+ +image +([0-9]+) +([0-9]+) ");
    std::size_t pictures = 0;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), row);
         it != std::sregex_iterator(); ++it) {
        EXPECT_GE(std::stoi((*it)[1].str()), 800) << (*it)[0].str();
        ++pictures;
    }
    EXPECT_EQ(pictures, images.size()) << list;
}

}  // namespace
