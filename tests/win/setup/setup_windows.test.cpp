// The setup program's Windows parts and its install and uninstall runs against the real file
// system, registry, shell and mutex under Wine, with the message boxes answered by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "setup/setup_flow.hpp"
#include "setup/setup_layout.hpp"
#include "setup/win/windows_setup_ports.hpp"
#include "support/temp_folder.hpp"
#include "windows_setup_support.hpp"

namespace quorvane::setup {
namespace {

using quorvane::testing::readBytes;
using quorvane::testing::TempFolder;
using quorvane::testing::writeBytes;
using testing::eventually;
using testing::readShortcut;
using testing::readUserValue;
using testing::RegistryData;
using testing::ScopedVariable;
using testing::uninstallKeyPath;
using testing::userKeyExists;

// Wraps the UTF-8 conversion so that the Japanese names below do not depend on how std::filesystem
// reads narrow text.
std::filesystem::path u8path(std::string_view text) {
    return pathFromUtf8(text);
}

// Writes each shortcut through the shell port and reads it back with readShortcut, which loads the
// link itself, so an error in the port's writing cannot be hidden by a matching error in its
// reading.
TEST(WindowsSetupShell, ShortcutsReadBackThroughTheShell) {
    TempFolder folder;
    const auto target = folder.path() / u8path("プログラム") / "Quorvane.exe";
    struct Case {
        std::string name, arguments, icon, description;
        std::wstring iconPath;
        int iconIndex;
    };
    // The icon goes in as one string, the path followed by ",0", and comes back split into path
    // and index. The second case leaves icon and description empty and expects them to read back
    // as an empty path, index 0 and an empty text.
    for (const Case& c : {Case{"クオルヴェイン.lnk", "", pathToUtf8(target) + ",0",
                               "スマートフォン連携 自動リダイアル", target.wstring(), 0},
                          Case{"アンインストール.lnk", "/uninstall", "", "", L"", 0}}) {
        Shortcut shortcut{.link = folder.path() / u8path(c.name),
                          .target = target,
                          .arguments = c.arguments,
                          .workingDirectory = target.parent_path(),
                          .iconLocation = c.icon,
                          .description = c.description};
        win::WindowsSetupShell shell("Local\\unused");
        const auto made = shell.createShortcut(shortcut);
        ASSERT_TRUE(made) << made.error().message;
        const auto read = readShortcut(shortcut.link);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->target, target.wstring());
        EXPECT_EQ(read->arguments, quorvane::win::toWide(c.arguments));
        EXPECT_EQ(read->workingDirectory, target.parent_path().wstring());
        EXPECT_EQ(read->description, quorvane::win::toWide(c.description));
        EXPECT_EQ(read->iconPath, c.iconPath);
        EXPECT_EQ(read->iconIndex, c.iconIndex);
    }
}

// The folder "missing" is not created here, so saving the link has to fail, and the error must
// carry a text that can be shown.
TEST(WindowsSetupShell, ShortcutIntoAMissingFolderFailsWithAMessage) {
    TempFolder folder;
    win::WindowsSetupShell shell("Local\\unused");
    const auto made = shell.createShortcut(Shortcut{.link = folder.path() / "missing" / "a.lnk",
                                                    .target = folder.path() / "a.exe",
                                                    .arguments = "",
                                                    .workingDirectory = folder.path(),
                                                    .iconLocation = "",
                                                    .description = ""});
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().message.empty());
}

TEST(WindowsSetupShell, RunningMeansTheNamedMutexExists) {
    // The process id keeps the name apart from that of another test process running at the same
    // time in the session.
    const std::wstring name =
        L"Local\\Quorvane.SetupTest." + std::to_wstring(GetCurrentProcessId());
    win::WindowsSetupShell shell(quorvane::win::fromWide(name));
    EXPECT_FALSE(shell.appRunning());
    // The mutex is created without being owned, since its existence alone is what counts as
    // running.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_TRUE(shell.appRunning());
    // A named mutex disappears with its last open handle. The check that follows would therefore
    // also fail if the earlier appRunning call had kept a handle of its own.
    CloseHandle(mutex);
    EXPECT_FALSE(shell.appRunning());
}

TEST(WindowsRegistry, ValuesAreStoredWithTheirTypesAndRemovedWithTheKey) {
    // The last key segment and one value name are Japanese, so both key paths and value names have
    // to survive the conversion to wide text.
    const std::string key =
        "Software\\QuorvaneSetupTest\\" + std::to_string(GetCurrentProcessId()) + "\\エントリ";
    win::WindowsRegistry registry;
    const std::vector<RegistryValue> values = {{"表示名", std::string("クオルヴェイン")},
                                               {"Size", std::uint32_t{5383}}};
    ASSERT_TRUE(registry.writeValues(RegistryRoot::CurrentUser, key, values));
    // RegistryData compares the held type as well as the content, so a number stored as text would
    // not match.
    EXPECT_EQ(readUserValue(key, L"表示名"), RegistryData(std::wstring(L"クオルヴェイン")));
    EXPECT_EQ(readUserValue(key, L"Size"), RegistryData(DWORD{5383}));
    EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, key, "表示名"), "クオルヴェイン");
    // A value that exists but is a number gives no string, just like the name that does not exist
    // on the next line.
    EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, key, "Size"), std::nullopt);
    EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, key, "none"), std::nullopt);
    registry.deleteTree(RegistryRoot::CurrentUser, key);
    EXPECT_FALSE(userKeyExists(key));
    // The deletion above names the entry key alone; this one starts at the top test key, so the
    // process id level in between goes too.
    registry.deleteTree(RegistryRoot::CurrentUser, "Software\\QuorvaneSetupTest");
}

TEST(WindowsSetupFiles, FoldersFilesAndTreesRoundTrip) {
    TempFolder folder;
    win::WindowsSetupFiles files;
    const auto deep = folder.path() / "a" / u8path("ビー") / "c";
    ASSERT_TRUE(files.createDirectories(deep));
    ASSERT_TRUE(files.createDirectories(deep));  // again: already there
    // 3 << 20 is 3,145,728 bytes, long enough that a write or read cut short would show in the
    // comparison.
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The bytes run 0, 138, 25 and so on and repeat after 251 steps. As 251 is a prime, the
        // pattern does not line up with blocks of a power of two, so a lost or doubled block
        // changes the content. Zero bytes and bytes above 127 both occur.
        bytes[i] = static_cast<char>(i * 7919 % 251);
    }
    ASSERT_TRUE(files.writeFile(deep / u8path("データ.bin"), bytes));
    EXPECT_EQ(files.readFile(deep / u8path("データ.bin")), bytes);
    // Writing five bytes over the large file must cut it down; otherwise the old tail would follow
    // "short".
    ASSERT_TRUE(files.writeFile(deep / u8path("データ.bin"), "short"));
    EXPECT_EQ(readBytes(deep / u8path("データ.bin")), "short");
    EXPECT_FALSE(files.readFile(deep / "missing"));
    // writeFile is expected to fail when the parent folder does not exist, so callers create the
    // folder first.
    EXPECT_FALSE(files.writeFile(folder.path() / "missing" / "x", "x"));
    // A file blocks a folder of the same name.
    writeBytes(folder.path() / "plain", "x");
    EXPECT_FALSE(files.createDirectories(folder.path() / "plain" / "sub"));

    // Windows refuses to delete a read-only file as it is, so removeTree has to deal with the
    // attribute to take the whole tree away.
    SetFileAttributesW((deep / u8path("データ.bin")).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(files.removeTree(folder.path() / "a"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "a"));
    EXPECT_TRUE(files.removeTree(folder.path() / "a"));  // gone already
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "plain"));
}

// Real ports under a throw-away user: the two folder variables point into a temporary folder and
// so do the two known folders; the registry and the mutex are the real ones.
class WindowsSetupRun : public ::testing::Test {
  protected:
    // Forwards variables and the running executable to the real environment but answers known
    // folders from the test root, because changing environment variables does not move the folders
    // the shell reports. A folder other than Programs maps to Desktop.
    class Environment final : public SetupEnvironment {
      public:
        explicit Environment(const std::filesystem::path& root) : root_(root) {}
        std::string variable(std::string_view name) const override { return real_.variable(name); }
        std::filesystem::path knownFolder(KnownFolder folder) const override {
            return root_ / (folder == KnownFolder::Programs ? "Programs" : "Desktop");
        }
        std::filesystem::path runningExecutable() const override {
            return real_.runningExecutable();
        }

      private:
        std::filesystem::path root_;
        win::WindowsSetupEnvironment real_;
    };

    WindowsSetupRun()
        : local_(L"LOCALAPPDATA", (temp.path() / "Local").wstring()),
          roaming_(L"APPDATA", (temp.path() / "Roaming").wstring()),
          environment(temp.path()),
          shell(std::string(singleInstanceMutex)) {
        // These two exist before a run, as they would for a real user. Local and Roaming are left
        // uncreated, which the test for declining relies on when it checks that Local does not
        // exist.
        std::filesystem::create_directories(temp.path() / "Programs");
        std::filesystem::create_directories(temp.path() / "Desktop");
        // The registry is the user's real one, so an entry left by a test process that ended early
        // would otherwise show up in this test.
        registry.deleteTree(RegistryRoot::CurrentUser, uninstallKey);
        installFolder = temp.path() / "Local" / "Programs" / "Quorvane";
        // The expected contents come from the build tree and are also handed to the run as its
        // payloads, so installed files can be compared byte for byte.
        program = readBytes(std::filesystem::path(QUORVANE_BINARY_DIR) / "src" / "setup" / "main" /
                            "payload" / "program.exe");
        manual = readBytes(std::filesystem::path(QUORVANE_BINARY_DIR) / "src" / "setup" / "main" /
                           "payload" / "manual.pdf");
    }
    // The destructor body runs before the members are destroyed, so the registry port is still
    // usable here.
    ~WindowsSetupRun() override { registry.deleteTree(RegistryRoot::CurrentUser, uninstallKey); }

    // Answers come from the script; `onBox` may act on the world before the answer is given.
    int run(std::vector<std::string> args, std::deque<int> answers,
            std::function<void(const std::string&)> onBox = {}) {
        SetupPorts ports{
            .environment = environment,
            .files = files,
            .registry = registry,
            .shell = shell,
            .msg =
                [&](const std::string& text, unsigned) {
                    // Texts pile up over all runs of one test. Tests that count or index them
                    // therefore make a single run.
                    texts.push_back(text);
                    // The callback runs before the answer is returned, so a change it makes is
                    // already in place when the setup code acts on that answer.
                    if (onBox) {
                        onBox(text);
                    }
                    // A box beyond the script is reported as a failure and answered with No,
                    // because taking the front of an empty deque is undefined.
                    if (answers.empty()) {
                        ADD_FAILURE() << "unexpected box: " << text;
                        return IDNO;
                    }
                    const int answer = answers.front();
                    answers.pop_front();
                    return answer;
                },
            .payloads = {.program = program, .manual = manual},
        };
        const int code = runSetup(args, ports);
        // Leftover answers mean that fewer boxes came than scripted. With the check for unexpected
        // boxes this makes the count exact: {IDYES, IDNO} passes with two boxes, not with one or
        // three.
        EXPECT_TRUE(answers.empty());
        return code;
    }

    // The order matters: the variables and the environment take their paths from this folder while
    // being constructed, so it must come first. Destruction runs in reverse, which restores the
    // variables before the folder goes.
    TempFolder temp;
    ScopedVariable local_, roaming_;
    Environment environment;
    win::WindowsSetupFiles files;
    win::WindowsRegistry registry;
    win::WindowsSetupShell shell;
    std::filesystem::path installFolder;
    std::string program, manual;
    std::vector<std::string> texts;
};

TEST_F(WindowsSetupRun, InstallWritesFilesShortcutsAndTheUninstallEntry) {
    // Without these two checks the byte comparisons below could pass on empty contents.
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(manual.empty());
    // Yes accepts the installation; No answers the closing box, whose text is checked at the end
    // of the test.
    EXPECT_EQ(run({}, {IDYES, IDNO}), 0);
    const auto exe = installFolder / "Quorvane.exe";
    const auto pdf = installFolder / u8path("利用マニュアル.pdf");
    const auto uninstaller = installFolder / "uninstall.exe";
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binaries.
    EXPECT_TRUE(readBytes(exe) == program);
    EXPECT_TRUE(readBytes(pdf) == manual);
    // The uninstaller is a copy of the running executable, which in this test is the test program
    // itself.
    EXPECT_TRUE(readBytes(uninstaller) == readBytes(environment.runningExecutable()));

    const auto menu = temp.path() / "Programs" / u8path("クオルヴェイン");
    struct Expected {
        std::filesystem::path link, target;
        std::wstring arguments, icon, description;
    };
    const std::wstring appDescription = L"スマートフォン連携 自動リダイアル";
    // Three links go into a subfolder of the start menu and one onto the desktop. The
    // uninstaller's link differs from the others by its argument, since without /uninstall the
    // same executable would start an installation.
    for (const Expected& e : {
             Expected{menu / u8path("クオルヴェイン.lnk"), exe, L"", exe.wstring(), appDescription},
             Expected{menu / u8path("利用マニュアル.lnk"), pdf, L"", L"",
                      L"クオルヴェイン 利用マニュアル"},
             Expected{menu / u8path("クオルヴェイン のアンインストール.lnk"), uninstaller,
                      L"/uninstall", L"", L""},
             Expected{temp.path() / "Desktop" / u8path("クオルヴェイン.lnk"), exe, L"",
                      exe.wstring(), appDescription},
         }) {
        const auto read = readShortcut(e.link);
        ASSERT_TRUE(read) << pathToUtf8(e.link);
        EXPECT_EQ(read->target, e.target.wstring());
        EXPECT_EQ(read->arguments, e.arguments);
        EXPECT_EQ(read->workingDirectory, installFolder.wstring());
        EXPECT_EQ(read->iconPath, e.icon);
        EXPECT_EQ(read->iconIndex, 0);
        EXPECT_EQ(read->description, e.description);
    }

    // The uninstall command quotes the path so that a space in it does not split the command.
    // EstimatedSize is in KiB, and the sizes are added before dividing: 1500 and 1000 bytes give
    // 2500 / 1024 = 2, while dividing each first would give 1. The uninstaller's copy is not
    // counted.
    const std::vector<std::pair<const wchar_t*, RegistryData>> values = {
        {L"DisplayName", std::wstring(L"クオルヴェイン")},
        {L"DisplayVersion", std::wstring(L"1.3.0")},
        {L"Publisher", std::wstring(L"Quorvane")},
        {L"DisplayIcon", exe.wstring() + L",0"},
        {L"InstallLocation", installFolder.wstring()},
        {L"UninstallString", L"\"" + uninstaller.wstring() + L"\" /uninstall"},
        {L"NoModify", DWORD{1}},
        {L"NoRepair", DWORD{1}},
        {L"EstimatedSize", static_cast<DWORD>((program.size() + manual.size()) / 1024)},
    };
    for (const auto& [name, data] : values) {
        EXPECT_EQ(readUserValue(uninstallKeyPath, name), data) << quorvane::win::fromWide(name);
    }
    // Wine has no WebView2 runtime registered.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find("WebView2 ランタイムが見つかりません"), std::string::npos);
}

TEST_F(WindowsSetupRun, DecliningTheFirstBoxChangesNothing) {
    // Declining is a normal end, so the exit code is 0 as after an installation.
    EXPECT_EQ(run({}, {IDNO}), 0);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Local"));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "Programs"));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "Desktop"));
    EXPECT_FALSE(userKeyExists(uninstallKeyPath));
}

TEST_F(WindowsSetupRun, RunningBoxRepeatsUntilTheProgramHasExited) {
    // Holding the mutex under the program's own name is enough to make appRunning report it as
    // running.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, quorvane::win::toWide(singleInstanceMutex).c_str());
    ASSERT_NE(mutex, nullptr);
    int runningBoxes = 0;
    // One Yes starts the installation, three answer the running boxes and No closes the last box,
    // five in all. The handle is closed while the third running box is up, so the check after that
    // answer finds the program gone.
    const int code = run({}, {IDYES, IDYES, IDYES, IDYES, IDNO}, [&](const std::string& text) {
        if (text.starts_with("クオルヴェイン が起動中です。") && ++runningBoxes == 3) {
            CloseHandle(std::exchange(mutex, nullptr));  // the user quits the program
        }
    });
    // Still set if fewer than three running boxes came. Closing it here keeps the mutex from
    // making the program look as if it were running in later tests of this process.
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(runningBoxes, 3);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_TRUE(texts[4].starts_with("インストールが完了しました。")) << texts[4];
    EXPECT_TRUE(std::filesystem::exists(installFolder / "Quorvane.exe"));
}

TEST_F(WindowsSetupRun, UninstallKeepsOrRemovesTheDataAndTheFolderGoesAfterwards) {
    // Both rounds share one fixture, so the second also shows that a new installation works after
    // an uninstall.
    for (const int removeData : {IDNO, IDYES}) {
        SCOPED_TRACE(removeData == IDYES ? "remove data" : "keep data");
        ASSERT_EQ(run({}, {IDYES, IDNO}), 0);
        // The run does not create these files; they stand for the program's settings and browser
        // data, one under each of the two redirected variables.
        const auto settings = temp.path() / "Roaming" / "Quorvane" / "config.json";
        const auto browser = temp.path() / "Local" / "Quorvane" / "WebView2" / "Local State";
        std::filesystem::create_directories(settings.parent_path());
        std::filesystem::create_directories(browser.parent_path());
        writeBytes(settings, "{}");
        writeBytes(browser, "{}");

        // The second answer decides about the data, the first confirms the uninstall and the third
        // closes the final box.
        EXPECT_EQ(run({"/uninstall"}, {IDYES, removeData, IDOK}), 0);
        EXPECT_FALSE(std::filesystem::exists(temp.path() / "Programs" / u8path("クオルヴェイン")));
        EXPECT_FALSE(
            std::filesystem::exists(temp.path() / "Desktop" / u8path("クオルヴェイン.lnk")));
        EXPECT_FALSE(userKeyExists(uninstallKeyPath));
        EXPECT_FALSE(std::filesystem::exists(installFolder / "Quorvane.exe"));
        EXPECT_EQ(std::filesystem::exists(settings), removeData == IDNO);
        EXPECT_EQ(std::filesystem::exists(browser), removeData == IDNO);
        // The folder goes only after the run has returned, so it is polled for. The wait also
        // protects the next round, whose fresh installation could otherwise be hit by a removal
        // still under way.
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(installFolder); }))
            << "the install folder is still there";
        // The parent folder may be shared with other programs, so it has to stay.
        EXPECT_TRUE(std::filesystem::exists(temp.path() / "Local" / "Programs"));
    }
}

// The browser's processes may still hold its data folder when the uninstaller gets to it: a file
// held open without delete sharing keeps the folder. Let go within the retries, the folder goes
// at once; held throughout, the delayed removal takes it after the uninstaller has ended.
TEST_F(WindowsSetupRun, HeldBrowserDataIsRetriedThenLeftToTheDelayedRemoval) {
    const struct {
        const char* name;
        std::optional<std::chrono::milliseconds> letGoAfter;  // nothing: held until the run ends
    } cases[] = {{"let go after 1.5 s", std::chrono::milliseconds(1500)},
                 {"held throughout", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run({}, {IDYES, IDNO}), 0);
        // This is the data folder, directly under Local; the install folder of the same name lies
        // under Local\Programs.
        const auto browserFolder = temp.path() / "Local" / "Quorvane";
        const auto held = browserFolder / "WebView2" / "EBWebView" / "lockfile";
        std::filesystem::create_directories(held.parent_path());
        writeBytes(held, "x");
        // FILE_SHARE_READ without FILE_SHARE_DELETE makes each attempt to delete the file fail
        // with a sharing violation until the handle is closed.
        HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        std::thread letGo;
        const auto start = std::chrono::steady_clock::now();
        if (c.letGoAfter) {
            // The thread changes the handle by reference. The main thread looks at it again only
            // after the join, so the two do not touch it at the same time.
            letGo = std::thread([&, after = *c.letGoAfter] {
                std::this_thread::sleep_for(after);
                CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE));
            });
        }
        const int code = run({"/uninstall"}, {IDYES, IDYES, IDOK});
        const auto took = std::chrono::steady_clock::now() - start;
        // Taken before the join and before the handle is closed below, so it records what the
        // uninstaller itself achieved.
        const bool goneAtTheEnd = !std::filesystem::exists(browserFolder);
        if (letGo.joinable()) {
            letGo.join();
        }
        // Only the case held throughout gets here with an open handle. Closing it now lets the
        // delayed removal succeed, which the polling below waits for.
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE));
        }
        EXPECT_EQ(code, 0);
        // Let go after 1.5 s, the folder must be gone when the run returns; held throughout, it
        // must still be there.
        EXPECT_EQ(goneAtTheEnd, c.letGoAfter.has_value());
        if (!c.letGoAfter) {
            // The lower bound of 5 s shows that the retries last well beyond the 1.5 s of the
            // first case, which therefore has time to succeed.
            EXPECT_GE(took, std::chrono::seconds(5)) << "gave up before the retries were over";
        }
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(browserFolder); }))
            << "the browser's data folder is still there";
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(installFolder); }))
            << "the install folder is still there";
    }
}

}  // namespace
}  // namespace quorvane::setup
