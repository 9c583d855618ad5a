// Quorvane-Setup.exe as built, run as a child process under Wine; its message boxes are found on
// the screen and answered by the test, the way a user would.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.hpp"
#include "support/temp_folder.hpp"
#include "win/known_folder.hpp"
#include "win/wide_text.hpp"
#include "windows_setup_support.hpp"

namespace quorvane::setup {
namespace {

using quorvane::testing::readBytes;
using quorvane::testing::TempFolder;
using quorvane::win::fromWide;
using quorvane::win::knownFolderPath;
using quorvane::win::toWide;
using testing::eventually;
using testing::readShortcut;
using testing::ScopedVariable;
using testing::uninstallKeyPath;
using testing::userKeyExists;

// The paths below derive from this one, so it must stay first: objects in one source file are
// initialised in the order they are defined.
const std::filesystem::path buildDir = QUORVANE_BINARY_DIR;
const std::filesystem::path setupExe = buildDir / "bin" / "Quorvane-Setup.exe";
// The files here are what the installed ones are compared with, byte for byte.
const std::filesystem::path payloadDir = buildDir / "src" / "setup" / "main" / "payload";

// What a box showed, copied as UTF-8 before it is answered, since the window is gone afterwards.
struct SeenBox {
    std::string caption;
    std::string text;
    bool yesNo = false;
};

// Text beyond 4095 characters is cut off. The buffer starts zeroed, so a window that has gone or
// has no text gives an empty string.
std::wstring windowText(HWND window) {
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Carries the wanted process in and the window found out. EnumWindows takes a plain function
// pointer, so its callback cannot capture and gets this through its LPARAM.
struct Search {
    DWORD process;
    HWND found = nullptr;
};

// Finds a visible dialog of the given process, or null if there is none at the moment. It looks
// once and does not wait; callers repeat it through eventually.
HWND findBox(DWORD process) {
    Search search{process};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // #32770 is the window class of system dialogs, message boxes among them. Comparing
            // the process id keeps dialogs of other programs out.
            if (owner == s->process && IsWindowVisible(window) && className(window) == L"#32770") {
                s->found = window;
                // Returning FALSE stops the enumeration, which makes EnumWindows itself return
                // false. The result is therefore taken from the structure, not from its return
                // value.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The message is the longest static text of the box (the other static holds the icon).
std::wstring boxMessage(HWND box) {
    std::wstring longest;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            auto* best = reinterpret_cast<std::wstring*>(param);
            if (className(child) == L"Static") {
                const std::wstring text = windowText(child);
                // Strictly longer, so the first of two equally long texts is kept. A control
                // without text never replaces anything, and a box whose controls are not there yet
                // gives an empty string, which runSetupProgram uses as a sign to keep waiting.
                if (text.size() > best->size()) {
                    *best = text;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&longest));
    return longest;
}

// One run of the setup program with its boxes answered in order.
struct SetupRun {
    std::vector<SeenBox> boxes;
    // Starts at a value that is neither of the codes the tests expect, so a run that could not
    // start does not look like an ending with 0 or 1.
    DWORD exitCode = 0xFFFFFFFF;
};

// Starts the program and plays the user. For each answer it waits for a box, records what it says,
// presses the button with that id and waits for the box to go. It then waits for the program to
// end and checks that no box remains. Problems are added as test failures and the run so far is
// returned, so callers should assert the number of boxes before indexing them.
SetupRun runSetupProgram(const std::filesystem::path& exe, const std::wstring& arguments,
                         const std::vector<int>& answers,
                         const std::filesystem::path& workingDirectory = {}) {
    SetupRun run;
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << pathToUtf8(exe) << ": " << GetLastError();
        return run;
    }
    for (const int answer : answers) {
        HWND box = nullptr;
        // The wait also ends when the program exits, so a missing box is reported at once instead
        // of after the full waiting time. A null box after the wait means that it exited or that
        // time ran out.
        if (!eventually([&] {
                box = findBox(process.dwProcessId);
                return box != nullptr || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
            }) ||
            box == nullptr) {
            ADD_FAILURE() << "no box " << run.boxes.size() + 1;
            // Leaves only the loop: the waiting and closing of handles below must still happen.
            break;
        }
        // Let the box finish building its controls before reading them.
        eventually([&] { return !boxMessage(box).empty(); }, std::chrono::seconds(10));
        // A Yes button is what tells a question from a box with only OK.
        run.boxes.push_back(SeenBox{fromWide(windowText(box)), fromWide(boxMessage(box)),
                                    GetDlgItem(box, IDYES) != nullptr});
        // The message has the form of a real button click: the button's id in the low word and the
        // notification in the high one. Posting returns at once, whereas sending would wait for
        // the other process to handle it.
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
        // Without this wait the next round could find the same box again, record it twice and
        // spend the next answer on it.
        eventually([&] { return !IsWindow(box) || !IsWindowVisible(box); });
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the setup program did not end";
        // A program left running would keep its files in use and block the cleanup of the
        // temporary folder. The exit code 99 is not one the tests expect.
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    // A box left over would mean the script was too short.
    EXPECT_EQ(findBox(process.dwProcessId), nullptr);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// An error gives the smallest time value instead of an exception.
std::filesystem::file_time_type modified(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::last_write_time(file, ignored);
}

// The user's folders point into a temporary folder; the shortcuts and the uninstall entry land
// in this Wine prefix's own places and are cleared before and after.
class SetupProgram : public ::testing::Test {
  protected:
    // The variables are set before a program is started, so the children inherit them. The folders
    // they name are not created here, and FirstArgumentChoosesTheOperation relies on that.
    SetupProgram()
        : local_(L"LOCALAPPDATA", (temp.path() / "Local").wstring()),
          roaming_(L"APPDATA", (temp.path() / "Roaming").wstring()) {
        // Clearing at the start also removes what an interrupted earlier run left, since its
        // destructor may never have run.
        clearUserPlaces();
        installFolder = temp.path() / "Local" / "Programs" / "Quorvane";
    }
    ~SetupProgram() override { clearUserPlaces(); }

    // Errors are ignored throughout, because the things to remove may well not exist.
    void clearUserPlaces() {
        std::error_code ignored;
        std::filesystem::remove_all(startMenu(), ignored);
        std::filesystem::remove(desktopLink(), ignored);
        RegDeleteTreeW(HKEY_CURRENT_USER, toWide(uninstallKeyPath).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, toWide(uninstallKeyPath).c_str());
    }
    // Comes from the known folder and not from a variable, so the redirected APPDATA is not relied
    // on to move it; hence the clearing.
    static std::filesystem::path startMenu() {
        return knownFolderPath(FOLDERID_Programs) / pathFromUtf8("クオルヴェイン");
    }
    static std::filesystem::path desktopLink() {
        return knownFolderPath(FOLDERID_Desktop) / pathFromUtf8("クオルヴェイン.lnk");
    }

    // Declared before the variables because their constructors use its path. Destruction runs the
    // other way round, so the folder goes last.
    TempFolder temp;
    ScopedVariable local_, roaming_;
    std::filesystem::path installFolder;
};

TEST_F(SetupProgram, InstallsReinstallsFromItsUninstallerAndRemovesItself) {
    // The answers follow the order of the boxes: Yes to the question whether to continue, No to
    // the box that announces completion.
    const SetupRun install = runSetupProgram(setupExe, L"", {IDYES, IDNO});
    EXPECT_EQ(install.exitCode, 0u);
    ASSERT_EQ(install.boxes.size(), 2u);
    EXPECT_EQ(install.boxes[0].caption, "クオルヴェイン セットアップ");
    EXPECT_EQ(install.boxes[0].text,
              "クオルヴェイン 1.3.0 をインストールします。\n\nインストール先:\n" +
                  pathToUtf8(installFolder) +
                  "\n\n（管理者権限は不要です。このユーザーのみに導入されます）\n\n続行しますか？");
    EXPECT_TRUE(install.boxes[0].yesNo);
    EXPECT_TRUE(install.boxes[1].text.starts_with("インストールが完了しました。"));

    const auto program = installFolder / "Quorvane.exe";
    const auto uninstaller = installFolder / "uninstall.exe";
    const std::string payload = readBytes(payloadDir / "program.exe");
    // Guards the comparison below: an empty expected file could match an equally empty result.
    ASSERT_FALSE(payload.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole binaries into the test
    // log.
    EXPECT_TRUE(readBytes(program) == payload);
    EXPECT_TRUE(readBytes(installFolder / pathFromUtf8("利用マニュアル.pdf")) ==
                readBytes(payloadDir / "manual.pdf"));
    // The uninstaller is the setup program itself under another name, which is why it can install
    // again below.
    EXPECT_TRUE(readBytes(uninstaller) == readBytes(setupExe));
    const auto shortcut =
        readShortcut(startMenu() / pathFromUtf8("クオルヴェイン のアンインストール.lnk"));
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->target, uninstaller.wstring());
    EXPECT_EQ(shortcut->arguments, L"/uninstall");
    ASSERT_TRUE(readShortcut(desktopLink()));
    EXPECT_TRUE(userKeyExists(uninstallKeyPath));

    // The installed uninstaller started without arguments installs again, over itself.
    std::filesystem::last_write_time(uninstaller, modified(uninstaller) - std::chrono::hours(1));
    // With the program deleted, finding it again afterwards proves that the second run really
    // copied files.
    std::filesystem::remove(program);
    // Taken after the time was set back an hour, so a rewrite of the uninstaller would show as a
    // newer time. The check at the end of this stage expects no change: the running file is left
    // alone.
    const auto before = modified(uninstaller);
    const SetupRun again = runSetupProgram(uninstaller, L"", {IDYES, IDNO});
    EXPECT_EQ(again.exitCode, 0u);
    ASSERT_EQ(again.boxes.size(), 2u);
    EXPECT_TRUE(again.boxes[1].text.starts_with("インストールが完了しました。"))
        << again.boxes[1].text;
    EXPECT_TRUE(readBytes(program) == payload);
    EXPECT_EQ(modified(uninstaller), before);

    // Uninstalling from the install folder itself, started there as its Start-menu shortcut
    // does: the folder, uninstaller included, goes once the program has exited.
    const SetupRun removal =
        runSetupProgram(uninstaller, L" /uninstall", {IDYES, IDNO, IDOK}, installFolder);
    // Success is reported while the install folder may still exist, because the running
    // uninstaller lies inside it. That is why only the folder check at the end is repeated until
    // it holds.
    EXPECT_EQ(removal.exitCode, 0u);
    ASSERT_EQ(removal.boxes.size(), 3u);
    EXPECT_EQ(removal.boxes[2].text, "アンインストールが完了しました。");
    EXPECT_FALSE(removal.boxes[2].yesNo);
    EXPECT_FALSE(std::filesystem::exists(startMenu()));
    EXPECT_FALSE(std::filesystem::exists(desktopLink()));
    EXPECT_FALSE(userKeyExists(uninstallKeyPath));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(installFolder); }))
        << "the install folder is still there";
}

// The word is accepted bare or after /, - or --, and in capitals too. It must match whole, so
// /uninstall2 and /u install. Only the first argument counts: /install /uninstall installs.
TEST_F(SetupProgram, FirstArgumentChoosesTheOperation) {
    const std::string installText = "クオルヴェイン 1.3.0 をインストールします。";
    const std::string uninstallText = "クオルヴェイン をアンインストールしますか？";
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {L" /uninstall", uninstallText},
        {L" -uninstall", uninstallText},
        {L" --UNINSTALL", uninstallText},
        {L" uninstall", uninstallText},
        {L" /uninstall2", installText},
        {L" /u", installText},
        {L"", installText},
        {L" /install /uninstall", installText},
    };
    for (const auto& [arguments, text] : cases) {
        // Answering No keeps the cases independent, since nothing is installed or removed between
        // them. Declining still ends with exit code 0.
        const SetupRun run = runSetupProgram(setupExe, arguments, {IDNO});
        EXPECT_EQ(run.exitCode, 0u) << fromWide(arguments);
        ASSERT_EQ(run.boxes.size(), 1u) << fromWide(arguments);
        EXPECT_TRUE(run.boxes[0].text.starts_with(text)) << fromWide(arguments);
    }
    // Checked once after all the cases: asking the question alone must not create folders or
    // registry entries.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Local"));
    EXPECT_FALSE(userKeyExists(uninstallKeyPath));
}

TEST_F(SetupProgram, MissingLocalAppDataFailsWithTheErrorBoxAndExitCodeOne) {
    ScopedVariable unset(L"LOCALAPPDATA", L"");
    for (const std::wstring arguments : {L"", L" /uninstall"}) {
        // Both operations need the folder, so both must fail in the same way: one error box in
        // place of the usual question, then exit code 1.
        const SetupRun run = runSetupProgram(setupExe, arguments, {IDOK});
        EXPECT_EQ(run.exitCode, 1u);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_TRUE(run.boxes[0].text.starts_with("エラーが発生しました:\n")) << run.boxes[0].text;
    }
}

// Looks a text up in the Japanese table, 0411 with code page 04b0. A missing or empty entry gives
// an empty string, which then fails the caller's comparison instead of dereferencing a null
// pointer.
std::string versionString(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) {
        return {};
    }
    return fromWide(static_cast<const wchar_t*>(value));
}

TEST(SetupProgramFile, CarriesItsVersionBlockAndManifest) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(setupExe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(setupExe.c_str(), 0, size, block.data()));
    EXPECT_EQ(versionString(block, L"ProductName"), "クオルヴェイン");
    EXPECT_EQ(versionString(block, L"FileDescription"), "クオルヴェイン セットアップ");
    EXPECT_EQ(versionString(block, L"OriginalFilename"), "Quorvane-Setup.exe");
    EXPECT_EQ(versionString(block, L"FileVersion"), "1.3.0.0");
    EXPECT_EQ(versionString(block, L"ProductVersion"), "1.3.0.0");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The major number is in the high word: 1 shifted by 16 plus 3 is version 1.3, the same as in
    // the text fields above.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 3u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 3u);

    const HMODULE module = LoadLibraryExW(setupExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    // The bytes are copied into a string because the resource memory goes away with FreeLibrary
    // just below.
    const std::string manifest(
        static_cast<const char*>(LockResource(LoadResource(module, resource))),
        SizeofResource(module, resource));
    FreeLibrary(module);
    for (const char* part : {"name=\"Quorvane.Setup\"", "level=\"asInvoker\"", "PerMonitorV2",
                             "<activeCodePage", ">UTF-8<", "Microsoft.Windows.Common-Controls"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

// The icon group's images, in order, each as its bytes, with the group's own widths.
struct IconImages {
    // The two lists run in parallel: the image at an index belongs to the width at that index.
    std::vector<int> widths;
    std::vector<std::string> images;
};

// Reads the images of icon group 1 without running the program. A file that cannot be loaded, or
// one without that group, gives empty lists. The numbers 14 and 3 below are the resource types for
// icon groups and single icons.
IconImages iconImages(const std::filesystem::path& exe) {
    IconImages icons;
    const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        return icons;
    }
    // Returns a copy, since the module is released before the images are used.
    const auto bytesOf = [&](HRSRC resource) {
        return std::string(static_cast<const char*>(LockResource(LoadResource(module, resource))),
                           SizeofResource(module, resource));
    };
    if (const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) {
        // A group is a 6-byte header and one 14-byte entry per image: width first (0 for
        // 256), the image's resource id last.
        const std::string bytes = bytesOf(group);
        // Takes the low byte of the image count, enough for up to 255 images; a group too short
        // for its header counts as none.
        const std::size_t count = bytes.size() >= 6 ? static_cast<unsigned char>(bytes[4]) : 0;
        // The second condition stops at an entry that would run past the end. The fifth one needs
        // 6 + 5 * 14 = 76 bytes.
        for (std::size_t i = 0; i < count && 6 + (i + 1) * 14 <= bytes.size(); ++i) {
            const auto* entry = reinterpret_cast<const unsigned char*>(bytes.data() + 6 + i * 14);
            icons.widths.push_back(entry[0] == 0 ? 256 : entry[0]);
            // The id is stored low byte first: the bytes 5 and 1 give 5 + 256 = 261.
            const int id = entry[12] | (entry[13] << 8);
            const HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
            // A missing image still takes its place as an empty string. The lists stay aligned,
            // and the test below reports the gap through its check for emptiness.
            icons.images.push_back(image != nullptr ? bytesOf(image) : std::string());
        }
    }
    FreeLibrary(module);
    return icons;
}

TEST(SetupProgramFile, ShowsTheMainProgramsIcon) {
    const IconImages setup = iconImages(setupExe);
    const IconImages program = iconImages(buildDir / "bin" / "Quorvane.exe");
    // Here the order counts, largest first, unlike in a comparison of sets. The expected widths
    // are spelled out so that two equally empty lists cannot pass.
    EXPECT_EQ(setup.widths, (std::vector<int>{256, 64, 48, 32, 16}));
    EXPECT_EQ(setup.widths, program.widths);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(setup.images.size(), program.images.size());
    for (std::size_t i = 0; i < setup.images.size(); ++i) {
        EXPECT_FALSE(setup.images[i].empty());
        EXPECT_TRUE(setup.images[i] == program.images[i]) << "image " << i;
    }
}

}  // namespace
}  // namespace quorvane::setup
