/*
 * Drives runSetup from start to exit code against the fakes and checks what an installation or
 * removal leaves behind: files, shortcuts, registry values, message boxes, waits and commands. The
 * fixture lays out one user's folders; a test queues its answers, calls run, which gives one
 * answer to each box, and then compares the recorded state. The fakes outlive each run, so a test
 * can install, change something and uninstall in the same world. For the same reason lists such as
 * boxes and journal keep growing, and a test that counts from zero must clear them first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "fake_setup_ports.hpp"
#include "setup/setup_boxes.hpp"
#include "setup/setup_flow.hpp"
#include "setup/setup_layout.hpp"

namespace quorvane::setup {
namespace {

using testing::FakeEnvironment;
using testing::FakeFiles;
using testing::FakeRegistry;
using testing::FakeShell;

// These match the results of a Windows message box: IDYES, IDNO and IDOK.
constexpr int yes = 6;
constexpr int no = 7;
constexpr int ok = 1;

// Goes through the UTF-8 conversion because a path built straight from a narrow string is read in
// the local code page on Windows, which would garble the Japanese names.
std::filesystem::path u8path(std::string_view text) {
    return pathFromUtf8(text);
}

// A user with all folders resolvable, an empty disk and registry, and scripted answers.
class SetupWorld : public ::testing::Test {
  protected:
    SetupWorld() {
        // A user name outside ASCII puts each folder of this user through the path and text
        // conversions.
        const auto user = testing::absoluteRoot() / "Users" / u8path("山田");
        local = user / "AppData" / "Local";
        roaming = user / "AppData" / "Roaming";
        env.variables = {{"LOCALAPPDATA", pathToUtf8(local)}, {"APPDATA", pathToUtf8(roaming)}};
        programs = roaming / "Microsoft" / "Windows" / u8path("スタート メニュー") / "Programs";
        desktop = user / "Desktop";
        env.folders = {{KnownFolder::Programs, programs}, {KnownFolder::Desktop, desktop}};
        downloads = user / "Downloads";
        env.self = downloads / "Quorvane-Setup.exe";
        (void)files.createDirectories(downloads);
        // The running setup program must exist on the fake disk, since installing reads it to make
        // uninstall.exe.
        files.files[env.self] = "setup bytes";
        installFolder = local / "Programs" / "Quorvane";
        // The shell and the box callback write to one journal, which is what lets a test check the
        // order between boxes and commands.
        shell.journal = &journal;
    }

    // Runs setup once with the given arguments and returns its exit code. The ports refer to the
    // fixture's own fakes, so effects remain for the next run. The checks after the call apply to
    // every test that uses it.
    int run(std::vector<std::string> args) {
        SetupPorts ports{
            .environment = env,
            .files = files,
            .registry = registry,
            .shell = shell,
            .msg =
                [this](const std::string& text, unsigned flags) {
                    boxes.push_back(Box{text, flags});
                    journal.push_back("box");
                    // A box nobody scripted fails the test but still needs a return value, as
                    // reading the front of an empty deque is undefined. No is the answer that
                    // makes setup give up instead of asking again.
                    if (answers.empty()) {
                        ADD_FAILURE() << "unexpected box: " << text;
                        return no;
                    }
                    const int answer = answers.front();
                    answers.pop_front();
                    return answer;
                },
            .payloads = {.program = "MZ program", .manual = "%PDF manual"},
        };
        const int code = runSetup(args, ports);
        // Answers left in the queue mean that setup showed fewer boxes than the test expected.
        EXPECT_TRUE(answers.empty()) << answers.size() << " answers left over";
        // The message reads the first logged path, which is fine because it is evaluated only when
        // the check fails and the list therefore has an entry.
        EXPECT_TRUE(files.touchedRelative.empty())
            << "relative path " << pathToUtf8(files.touchedRelative.front());
        return code;
    }

    // The disk and registry as they are before anything runs, to compare against.
    auto snapshot() const { return std::tuple(files.files, files.folders, registry.keys); }

    FakeEnvironment env;
    FakeFiles files;
    FakeRegistry registry;
    FakeShell shell;
    // Taken from the front, one for each box, in the order the boxes appear.
    std::deque<int> answers;
    std::vector<Box> boxes;
    std::vector<std::string> journal;
    std::filesystem::path local, roaming, programs, desktop, downloads, installFolder;
};

TEST_F(SetupWorld, InstallWritesFilesShortcutsAndEntryThenStartsTheProgram) {
    // The first yes confirms the installation, the second starts the program at the end.
    answers = {yes, yes};
    EXPECT_EQ(run({}), 0);

    const auto program = installFolder / "Quorvane.exe";
    const auto manual = installFolder / u8path("利用マニュアル.pdf");
    const auto uninstaller = installFolder / "uninstall.exe";
    EXPECT_EQ(files.files[program], "MZ program");
    EXPECT_EQ(files.files[manual], "%PDF manual");
    // The uninstaller is a byte for byte copy of the setup program that was running.
    EXPECT_EQ(files.files[uninstaller], "setup bytes");

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (Box{"クオルヴェイン 1.3.0 をインストールします。\n\nインストール先:\n" +
                                 pathToUtf8(installFolder) +
                                 "\n\n（管理者権限は不要です。このユーザーのみに導入されます）"
                                 "\n\n続行しますか？",
                             0x10024}));
    // No WebView2 runtime is registered in this world.
    EXPECT_EQ(
        boxes[1],
        (Box{"インストールが完了しました。\n\nデスクトップとスタートメニューに「クオルヴェイン」"
             "を作成しました。\n利用マニュアル（PDF）もスタートメニューから開けます。"
             "\n\n注意: Microsoft Edge WebView2 ランタイムが見つかりません。起動しない場合は "
             "Microsoft のサイトからインストールしてください。\n\n今すぐ起動しますか？",
             0x10044}));

    const auto menu = programs / u8path("クオルヴェイン");
    // The fake shell makes no folders, so this entry shows that setup created the menu folder
    // itself.
    EXPECT_TRUE(files.folders.contains(menu));
    const std::string icon = pathToUtf8(program) + ",0";
    // Link, target, arguments, icon and description, in the order the links are created: the three
    // in the start menu first, the desktop last.
    const std::vector<std::tuple<std::filesystem::path, std::filesystem::path, std::string,
                                 std::string, std::string>>
        expected = {
            {menu / u8path("クオルヴェイン.lnk"), program, "", icon,
             "スマートフォン連携 自動リダイアル"},
            {menu / u8path("利用マニュアル.lnk"), manual, "", "", "クオルヴェイン 利用マニュアル"},
            {menu / u8path("クオルヴェイン のアンインストール.lnk"), uninstaller, "/uninstall", "",
             ""},
            {desktop / u8path("クオルヴェイン.lnk"), program, "", icon,
             "スマートフォン連携 自動リダイアル"},
        };
    // Stops here on a wrong count, because the loop indexes the list by the expected size.
    ASSERT_EQ(shell.shortcuts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Shortcut& made = shell.shortcuts[i];
        EXPECT_EQ(
            std::tie(made.link, made.target, made.arguments, made.iconLocation, made.description),
            expected[i])
            << i;
        EXPECT_EQ(made.workingDirectory, installFolder);
    }

    // Looking the key up with at throws if it is missing, where the index operator would quietly
    // add an empty one.
    const auto& values =
        registry.keys.at({RegistryRoot::CurrentUser,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane"});
    // The order matters too, as the lists are compared by position. The size entry is 0 because
    // the payloads of 10 and 11 bytes make less than one kilobyte.
    const std::vector<RegistryValue> expectedValues = {
        {"DisplayName", std::string("クオルヴェイン")},
        {"DisplayVersion", std::string("1.3.0")},
        {"Publisher", std::string("Quorvane")},
        {"DisplayIcon", icon},
        {"InstallLocation", pathToUtf8(installFolder)},
        {"UninstallString", "\"" + pathToUtf8(uninstaller) + "\" /uninstall"},
        {"NoModify", std::uint32_t{1}},
        {"NoRepair", std::uint32_t{1}},
        {"EstimatedSize", std::uint32_t{0}},  // 21 bytes of payload
    };
    ASSERT_EQ(values.size(), expectedValues.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, expectedValues[i].name);
        EXPECT_EQ(values[i].data, expectedValues[i].data) << values[i].name;
    }

    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0], std::pair(program, installFolder));
}

TEST_F(SetupWorld, DecliningTheFirstBoxChangesNothing) {
    const auto before = snapshot();
    answers = {no};
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(snapshot(), before);
    // The snapshot covers only disk and registry, so what the shell did needs its own checks.
    EXPECT_TRUE(shell.shortcuts.empty());
    EXPECT_TRUE(shell.started.empty());
}

TEST_F(SetupWorld, RunningProgramIsAskedAboutUntilItHasExited) {
    // Three checks find the program running, each followed by a box and, after yes, a wait; the
    // fourth finds it gone. With the first question and the completion box that makes five boxes.
    shell.runningChecks = 3;
    answers = {yes, yes, yes, yes, no};
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(boxes.size(), 5u);
    const Box running{
        "クオルヴェイン "
        "が起動中です。終了してから［はい］を押してください。\n［いいえ］でセットアッ"
        "プを中止します。",
        0x10034};
    EXPECT_EQ(boxes[1], running);
    EXPECT_EQ(boxes[2], running);
    EXPECT_EQ(boxes[3], running);
    // One wait of half a second follows each yes, before the program is looked for again.
    EXPECT_EQ(shell.waits,
              std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
    EXPECT_TRUE(files.files.contains(installFolder / "Quorvane.exe"));
    EXPECT_TRUE(shell.started.empty());  // "no" at the last box
}

TEST_F(SetupWorld, GivingUpWhileTheProgramRunsChangesNothing) {
    // The same refusal is tried for installing and for uninstalling; both ask for confirmation
    // before they look for the running program.
    for (const auto& [args, confirm] : {std::pair(std::vector<std::string>{}, yes),
                                        std::pair(std::vector<std::string>{"/uninstall"}, yes)}) {
        // Set again in each pass, because the check in the pass before used it up.
        shell.runningChecks = 1;
        answers = {confirm, no};
        const auto before = snapshot();
        EXPECT_EQ(run(args), 0);
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(shell.commands.empty());
    }
    // The boxes of both passes are kept, two from each, so index 3 is the running box of the
    // uninstall. Its text lacks the line about cancelling that the install shows.
    EXPECT_EQ(boxes[3], (Box{"クオルヴェイン が起動中です。終了してから［はい］を押してください。",
                             0x10034}));
}

TEST_F(SetupWorld, InstalledUninstallerReinstallsWithoutCopyingItself) {
    // A first installation puts the files in place that the second one is to replace.
    answers = {yes, no};
    ASSERT_EQ(run({}), 0);
    // The same file, spelt with other letter case, as the system may report it.
    env.self = local / "programs" / "QUORVANE" / "Uninstall.EXE";
    // Contents that differ from the setup program's show whether the uninstaller was overwritten;
    // the stale program below shows that the other files still are.
    files.files[installFolder / "uninstall.exe"] = "installed uninstaller";
    files.files[installFolder / "Quorvane.exe"] = "stale";
    // The first installation read the setup program to copy it, so that entry has to go before the
    // check for no reads.
    files.reads.clear();
    answers = {yes, no};
    EXPECT_EQ(run({}), 0);
    // No read at all means setup recognised itself as the installed uninstaller despite the letter
    // case. The fake disk compares names exactly, so reading that spelling would have failed.
    EXPECT_TRUE(files.reads.empty());
    EXPECT_EQ(files.files[installFolder / "uninstall.exe"], "installed uninstaller");
    EXPECT_EQ(files.files[installFolder / "Quorvane.exe"], "MZ program");
}

TEST_F(SetupWorld, FailedWritesEndInstallationWithTheErrorBox) {
    const auto program = installFolder / "Quorvane.exe";
    const auto manual = installFolder / u8path("利用マニュアル.pdf");
    // Only a failure on the program itself puts the path before the reason; the other two files
    // show the plain error.
    struct Case {
        std::filesystem::path failing;
        std::string message;
    };
    for (const Case& c :
         {Case{program, pathToUtf8(program) + " を書き込めません: 書き込みが拒否されました。"},
          Case{manual, "書き込みが拒否されました。"},
          Case{installFolder / "uninstall.exe", "書き込みが拒否されました。"}}) {
        // Replaces the previous case's path, so only one file fails at a time. Files written by
        // earlier cases stay on the disk.
        files.failWrites = {c.failing};
        boxes.clear();
        shell.shortcuts.clear();
        // The second answer closes the error box, which appears in place of the completion box.
        answers = {yes, ok};
        EXPECT_EQ(run({}), 1);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1], (Box{"エラーが発生しました:\n" + c.message, 0x10010}));
        EXPECT_TRUE(shell.shortcuts.empty());
        // Shortcuts and the uninstall entry come only after all three files are written, so a
        // failure on the last file still leaves none of them.
        EXPECT_TRUE(registry.keys.empty());
    }
}

TEST_F(SetupWorld, CompletionTextReportsTheFirstShortcutFailureAndTheMissingRuntime) {
    const std::string head =
        "インストールが完了しました。\n\nデスクトップとスタートメニューに「クオルヴェイン」を作成し"
        "ました。\n利用マニュアル（PDF）もスタートメニューから開けます。";
    const std::string program = pathToUtf8(installFolder / "Quorvane.exe");
    const std::string warning =
        "\n\n注意: Microsoft Edge WebView2 ランタイムが見つかりません。起動しない場合は Microsoft "
        "のサイトからインストールしてください。";
    const std::string tail = "\n\n今すぐ起動しますか？";
    const std::string key =
        "\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    struct Case {
        std::map<std::filesystem::path, std::string> failures;
        std::map<std::tuple<RegistryRoot, std::string, std::string>, std::string> runtime;
        std::string text;
    };
    const auto menuLink = u8path("クオルヴェイン.lnk");
    const std::vector<Case> cases = {
        {{{menuLink, "x"}},  // the desktop link has the same name: both fail
         {{{RegistryRoot::CurrentUser, "Software" + key, "pv"}, "120.0.2210.91"}},
         head + "\n\n（ショートカットの作成に一部失敗しました: x。\n" + program +
             " を直接起動してください）" + tail},
        {{{u8path("利用マニュアル.lnk"), "manual"}},
         {{{RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node" + key, "pv"}, "1.0"}},
         head + tail},
        {{},
         {{{RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node" + key, "pv"}, "0.0.0.0"},
          {{RegistryRoot::LocalMachine, "SOFTWARE" + key, "pv"}, "0.0.0.0"},
          {{RegistryRoot::CurrentUser, "Software" + key, "pv"}, "0.0.0.0"}},
         head + warning + tail},
        {{}, {{{RegistryRoot::LocalMachine, "SOFTWARE" + key, "pv"}, ""}}, head + warning + tail},
    };
    for (const Case& c : cases) {
        // Both maps are replaced as a whole, so no failure or runtime carries over from the case
        // before.
        shell.shortcutErrors = c.failures;
        registry.strings = c.runtime;
        boxes.clear();
        answers = {yes, no};
        EXPECT_EQ(run({}), 0);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, c.text);
    }
}

TEST_F(SetupWorld, DesktopFailureAloneIsReported) {
    // Without this entry the folder lookup gives an empty path, and setup has to report that
    // instead of building a relative link.
    env.folders.erase(KnownFolder::Desktop);
    answers = {yes, no};
    EXPECT_EQ(run({}), 0);
    EXPECT_NE(boxes[1].text.find("（ショートカットの作成に一部失敗しました: "
                                 "デスクトップのフォルダーの場所を特定できません。\n"),
              std::string::npos)
        << boxes[1].text;
    // The three start menu links are made all the same; only the desktop link is missing.
    EXPECT_EQ(shell.shortcuts.size(), 3u);
}

TEST_F(SetupWorld, UninstallRemovesEverythingButTheDataUnlessAskedTo) {
    for (const int removeData : {no, yes}) {
        // Each pass installs again, since the pass before removed the program.
        answers = {yes, no};
        ASSERT_EQ(run({}), 0);
        const auto settings = roaming / "Quorvane" / "config.json";
        const auto browser = local / "Quorvane" / "WebView2" / "Local State";
        (void)files.createDirectories(settings.parent_path());
        (void)files.createDirectories(browser.parent_path());
        // Put straight into the map, standing for data the program and its browser would have
        // written while in use.
        files.files[settings] = "{}";
        files.files[browser] = "{}";
        const auto menuEntry = programs / u8path("クオルヴェイン") / u8path("クオルヴェイン.lnk");
        const auto desktopEntry = desktop / u8path("クオルヴェイン.lnk");
        // The fake shell records shortcuts without creating files, so the links are placed by hand
        // to give the uninstaller something to delete.
        files.files[menuEntry] = "link";
        files.files[desktopEntry] = "link";
        // Drops what the installation recorded, so that the indexes and the journal below count
        // the uninstall alone.
        boxes.clear();
        journal.clear();
        shell.commands.clear();

        // Confirm the uninstall, decide about the data, close the final box.
        answers = {yes, removeData, ok};
        EXPECT_EQ(run({"/uninstall"}), 0);
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[0], (Box{"クオルヴェイン をアンインストールしますか？", 0x10024}));
        EXPECT_EQ(boxes[1], (Box{"設定・登録音声・ログ（" + pathToUtf8(roaming / "Quorvane") +
                                     "）も削除しますか？\n［いいえ］を選ぶと、再インストール時に"
                                     "設定を引き継げます。",
                                 0x10024}));
        EXPECT_EQ(boxes[2], (Box{"アンインストールが完了しました。", 0x10040}));

        EXPECT_FALSE(files.files.contains(menuEntry));
        // The menu folder goes as well, not just the links in it.
        EXPECT_FALSE(files.folders.contains(menuEntry.parent_path()));
        EXPECT_FALSE(files.files.contains(desktopEntry));
        EXPECT_FALSE(files.files.contains(installFolder / "Quorvane.exe"));
        EXPECT_FALSE(files.files.contains(installFolder / u8path("利用マニュアル.pdf")));
        EXPECT_TRUE(registry.keys.empty());
        // Settings and browser data share one fate: both stay after no and both go after yes.
        EXPECT_EQ(files.files.contains(settings), removeData == no);
        EXPECT_EQ(files.files.contains(browser), removeData == no);
        // The setup program was started from the downloads folder, outside the installation, and
        // is not deleted.
        EXPECT_TRUE(files.files.contains(env.self));

        // The folder goes after the last box, when this program is about to exit.
        EXPECT_EQ(journal, (std::vector<std::string>{"box", "box", "box", "command"}));
        // Windows cannot delete a program file that is still running, so a separate command does
        // it. The ping only passes the time, about two seconds for three echoes, and the single
        // ampersand runs the removal whatever ping returned.
        EXPECT_EQ(shell.commands, std::vector<std::string>{"ping 127.0.0.1 -n 3 > nul & rmdir /s "
                                                           "/q \"" +
                                                           pathToUtf8(installFolder) + "\""});
    }
}

// The browser's processes may hold its data folder for a while after the program exited: the
// removal is tried again every half second for five seconds, then left to the delayed removal.
TEST_F(SetupWorld, BrowserDataStillHeldIsRetriedThenLeftToTheDelayedRemoval) {
    // One first try and up to ten retries make eleven attempts. Held for 10, the eleventh succeeds
    // after ten waits of half a second; held for 11, it fails too, and no further wait follows.
    const struct {
        const char* name;
        int heldFor;  // failed removals before the folder lets go
        int waits;
        bool removedNow;
    } cases[] = {
        {"let go at once", 0, 0, true},
        {"let go after three tries", 3, 3, true},
        {"let go at the last try", 10, 10, true},
        {"still held", 11, 10, false},
    };
    const auto browserFolder = local / "Quorvane";
    const auto browser = browserFolder / "WebView2" / "Local State";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers = {yes, no};
        // Installs afresh because the previous case ended with an uninstall.
        ASSERT_EQ(run({}), 0);
        (void)files.createDirectories(browser.parent_path());
        files.files[browser] = "{}";
        // Held is the folder that is passed to the removal, not the file in it; the fake looks for
        // exactly that path.
        files.heldFor = {{browserFolder, c.heldFor}};
        shell.waits.clear();
        shell.commands.clear();
        journal.clear();

        answers = {yes, yes, ok};
        EXPECT_EQ(run({"/uninstall"}), 0);
        EXPECT_EQ(shell.waits,
                  std::vector<std::chrono::milliseconds>(c.waits, std::chrono::milliseconds(500)));
        // When all attempts fail the file is still there, since the fake shell does not carry out
        // the delayed command.
        EXPECT_EQ(files.files.contains(browser), !c.removedNow);
        std::string command =
            "ping 127.0.0.1 -n 3 > nul & rmdir /s /q \"" + pathToUtf8(installFolder) + "\"";
        // The held folder is added after the installation folder, in the same command, so a single
        // wait serves both.
        if (!c.removedNow) {
            command += " & rmdir /s /q \"" + pathToUtf8(browserFolder) + "\"";
        }
        EXPECT_EQ(shell.commands, std::vector<std::string>{command});
        // The order is the same with and without retries: the command starts only after the last
        // box is closed.
        EXPECT_EQ(journal, (std::vector<std::string>{"box", "box", "box", "command"}));
    }
}

TEST_F(SetupWorld, KeptDataLeavesTheBrowserFolderUntouchedEvenWhenHeld) {
    answers = {yes, no};
    ASSERT_EQ(run({}), 0);
    const auto browserFolder = local / "Quorvane";
    // A count this high would make any attempted removal fail and cause waits, so an attempt could
    // not go unnoticed.
    files.heldFor = {{browserFolder, 100}};
    answers = {yes, no, ok};
    EXPECT_EQ(run({"/uninstall"}), 0);
    EXPECT_TRUE(shell.waits.empty());
    // Counts attempts, including failed ones, so zero means the folder was never even tried.
    EXPECT_EQ(std::ranges::count(files.treeRemovals, browserFolder), 0);
    EXPECT_EQ(shell.commands,
              std::vector<std::string>{"ping 127.0.0.1 -n 3 > nul & rmdir /s /q \"" +
                                       pathToUtf8(installFolder) + "\""});
}

TEST_F(SetupWorld, DecliningUninstallChangesNothing) {
    answers = {yes, no};
    // Something must be installed first, or an unchanged snapshot would prove little.
    ASSERT_EQ(run({}), 0);
    const auto before = snapshot();
    answers = {no};
    // Uses the spelling with a dash, so this also covers that form from the command line to the
    // box.
    EXPECT_EQ(run({"-uninstall"}), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(shell.commands.empty());
}

TEST_F(SetupWorld, UnresolvedUserFoldersFailWithoutTouchingAnything) {
    const std::string noLocal =
        "エラーが発生しました:\n環境変数 LOCALAPPDATA のフォルダーの場所を特定できません。";
    const std::string noRoaming =
        "エラーが発生しました:\n環境変数 APPDATA のフォルダーの場所を特定できません。";
    struct Case {
        std::string variable;
        std::string value;
        std::vector<std::string> args;
        std::string text;
    };
    // A relative value is refused just like an empty one. The uninstall is tried with each
    // variable missing in turn, because it needs both folders.
    for (const Case& c : {Case{"LOCALAPPDATA", "", {}, noLocal},
                          Case{"LOCALAPPDATA", "AppData\\Local", {}, noLocal},
                          Case{"LOCALAPPDATA", "", {"/uninstall"}, noLocal},
                          Case{"APPDATA", "", {"/uninstall"}, noRoaming}}) {
        SCOPED_TRACE(c.variable + "=" + c.value);
        // Saved and put back at the end of the pass, so each case breaks one variable only.
        const auto saved = env.variables;
        env.variables[c.variable] = c.value;
        const auto before = snapshot();
        boxes.clear();
        // A single answer, for the error box: the folders are resolved before the first question
        // is asked.
        answers = {ok};
        EXPECT_EQ(run(c.args), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], (Box{c.text, 0x10010}));
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(shell.commands.empty());
        env.variables = saved;
    }
}

TEST_F(SetupWorld, UnresolvedKnownFoldersAreLeftAloneOnUninstall) {
    answers = {yes, no};
    ASSERT_EQ(run({}), 0);
    // Both lookups now give an empty path. Names joined to it would be relative, which the check
    // in run would report.
    env.folders.clear();
    answers = {yes, no, ok};
    EXPECT_EQ(run({"uninstall"}), 0);
    // Links that cannot be located do not stop the rest: the program is still removed and the exit
    // code is 0.
    EXPECT_FALSE(files.files.contains(installFolder / "Quorvane.exe"));
}

}  // namespace
}  // namespace quorvane::setup
