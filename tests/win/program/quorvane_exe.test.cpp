// The built Quorvane.exe under Wine: its file properties read back through the system's own
// functions, and the two ways it ends before any window (a second start, no WebView2 runtime),
// observed through the message-box log of the Windows desktop (QUORVANE_TEST_MESSAGE_LOG).

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_folder.hpp"
#include "win/host_window.hpp"
#include "win/single_instance.hpp"
#include "win/wide_text.hpp"

namespace quorvane::win {
namespace {

namespace fs = std::filesystem;

// The built program is located relative to the test program's own folder, not the current one.
// Normalising folds any parent steps in the joined path without touching the disk.
fs::path exePath() {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    return (fs::path(std::wstring(own, length)).parent_path() / QUORVANE_EXE_FROM_TESTS)
        .lexically_normal();
}

// The exe mapped as data, for its resources.
class ExeResources : public ::testing::Test {
  protected:
    void SetUp() override {
        // Loading as a data file maps the resources without running the program's code or
        // resolving its imports.
        module_ = LoadLibraryExW(exePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << exePath().string();
    }
    void TearDown() override { FreeLibrary(module_); }

    // Gives a view straight into the mapped module, valid only until TearDown frees it; a missing
    // resource gives an empty view. Callers that need the bytes longer must copy them.
    std::string_view resource(LPCWSTR name, LPCWSTR type) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) {
            return {};
        }
        const void* data = LockResource(LoadResource(module_, found));
        return {static_cast<const char*>(data), SizeofResource(module_, found)};
    }

    HMODULE module_ = nullptr;
};

TEST(QuorvaneExe, VersionBlockHoldsTheSameTextsInBothLanguages) {
    const std::wstring file = exePath().wstring();
    DWORD ignored = 0;
    // Asks for the size first, because the block is read whole into a buffer of the caller's
    // making. A size of zero means the file has no version information.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));

    // VerQueryValueW hands out pointers into the block, so the vector must stay alive and
    // unchanged while they are used.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major number and the low word the minor one: 0x00010003 is 1.3. The
    // second half, checked next, holds the last two parts, both zero.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010003u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010003u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translations), &length));
    std::set<std::pair<WORD, WORD>> listed;
    // For this query the length is in bytes. Two entries of two WORDs each make 8 bytes, and 8 / 4
    // gives two rounds.
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        listed.insert({translations[i].language, translations[i].codePage});
    }
    // These pairs must agree with the string tables queried below: 1200 is 0x04b0 in hexadecimal,
    // so the pairs correspond to the tables 000004b0 and 041104b0.
    EXPECT_EQ(listed, (std::set<std::pair<WORD, WORD>>{{0x0000, 1200}, {0x0411, 1200}}));

    const std::pair<const wchar_t*, const char*> fields[] = {
        {L"ProductName", "クオルヴェイン"},
        {L"FileDescription", "クオルヴェイン（スマートフォン連携 自動リダイアル）"},
        {L"FileVersion", "1.3.0.0"},
        {L"ProductVersion", "1.3.0.0"},
        {L"OriginalFilename", "Quorvane.exe"},
    };
    // Both tables are queried for the same fields, so a text changed in one language block alone
    // fails here.
    for (const wchar_t* language : {L"000004b0", L"041104b0"}) {
        for (const auto& [name, expected] : fields) {
            const std::wstring query =
                std::wstring(L"\\StringFileInfo\\") + language + L"\\" + name;
            wchar_t* value = nullptr;
            UINT chars = 0;
            ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(),
                                       reinterpret_cast<void**>(&value), &chars))
                << fromWide(query);
            EXPECT_EQ(fromWide(value), expected) << fromWide(query);
        }
    }
}

TEST_F(ExeResources, IconGroupOneHoldsFiveSizesOf32BitImages) {
    const std::string_view group = resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    // The group begins with three WORDs, the last of which is the number of images. The size is
    // checked before the header is copied out of it.
    ASSERT_GE(group.size(), 6u);
    WORD header[3];
    std::memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(header[1], 1);  // icons, not cursors
    // One 14-byte entry follows the header for each image, so five images make 6 + 14 * 5 = 76
    // bytes. This equality also keeps the entry reads in the loop within the group.
    ASSERT_EQ(group.size(), 6u + 14u * header[2]);

    std::set<int> sizes;
    for (WORD i = 0; i < header[2]; ++i) {
        const char* entry = group.data() + 6 + 14 * i;
        // Read as unsigned, since a plain char may be signed and would turn sizes from 128 up into
        // negative numbers.
        const int width = static_cast<unsigned char>(entry[0]);
        const int height = static_cast<unsigned char>(entry[1]);
        WORD bits = 0;
        WORD id = 0;
        // The colour depth is at offset 6 of an entry and the image's resource id at offset 12.
        // Copying them avoids relying on the alignment of raw resource bytes.
        std::memcpy(&bits, entry + 6, sizeof bits);
        std::memcpy(&id, entry + 12, sizeof id);
        const int pixels = width == 0 ? 256 : width;  // 0 stands for 256
        EXPECT_EQ(width, height);
        EXPECT_EQ(bits, 32) << pixels;
        sizes.insert(pixels);

        // Each image is there and the system can make an icon of it at its size.
        const std::string_view image = resource(MAKEINTRESOURCEW(id), RT_ICON);
        ASSERT_FALSE(image.empty()) << pixels;
        // The function takes a non-const pointer, hence the cast. The version argument is the icon
        // format number Windows expects, and the size passed is the real one, so an entry with
        // width 0 is requested at 256.
        HICON icon = CreateIconFromResourceEx(
            reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
            static_cast<DWORD>(image.size()), TRUE, 0x00030000, pixels, pixels, 0);
        EXPECT_NE(icon, nullptr) << pixels;
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
    // A set, so the order of the images in the group does not matter to this test.
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 256}));
}

TEST_F(ExeResources, ManifestAsksForNoElevationAndDeclaresDpiCodePageAndControls) {
    // Type 24 is the manifest resource type, and id 1 is where Windows looks for the manifest of a
    // program. The text is copied into a string to be searched.
    const std::string manifest(resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));
    ASSERT_FALSE(manifest.empty());
    // The parts are matched as plain text, so a change of attribute order or spacing in the
    // manifest fails the test even if the XML means the same.
    for (const char* part : {
             R"(name="Quorvane" version="1.0.0.0" processorArchitecture="amd64")",
             R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
             R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
             ">PerMonitorV2</dpiAwareness>",
             ">true/pm</dpiAware>",
             ">UTF-8</activeCodePage>",
             R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
         }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

// One start of Quorvane.exe with its own folders and the message-box log.
class QuorvaneRun : public ::testing::Test {
  protected:
    // Wine starts its desktop process for the first program that needs one; let that be the
    // test rather than Quorvane.exe, whose children are watched.
    void SetUp() override { ASSERT_NE(GetDesktopWindow(), nullptr); }

    // The exit code begins as STILL_ACTIVE, so a run that never started cannot pass for one that
    // ended with 0.
    struct Outcome {
        DWORD exitCode = STILL_ACTIVE;
        DWORD processId = 0;
        std::string boxes;
    };

    // Runs the program once to its end and gathers what it left behind. The arguments are appended
    // directly after the quoted program path, so they must bring their own leading space.
    Outcome start(const std::wstring& arguments = L"") {
        const fs::path boxes = temp.path() / "boxes.txt";
        // Both folders are made beforehand because filesUnder walks them afterwards, and walking a
        // missing folder throws.
        fs::create_directories(roaming());
        fs::create_directories(local());
        const std::pair<const wchar_t*, std::wstring> variables[] = {
            {L"QUORVANE_TEST_MESSAGE_LOG", boxes.wstring()},
            {L"APPDATA", roaming().wstring()},
            {L"LOCALAPPDATA", local().wstring()},
        };
        // The child gets a copy of this process's environment at creation, as no separate block is
        // passed. The variables must therefore be set before CreateProcessW.
        for (const auto& [name, value] : variables) {
            SetEnvironmentVariableW(name, value.c_str());
        }
        // CreateProcessW may write into the command line, so it is given a modifiable string. The
        // quotes keep a path with spaces in one piece.
        std::wstring commandLine = L"\"" + exePath().wstring() + L"\"" + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, temp.path().c_str(), &startup, &process);
        // A null value deletes the variable from this process. The child already has its copy, and
        // the next start sets the variables again.
        for (const auto& [name, value] : variables) {
            SetEnvironmentVariableW(name, nullptr);
        }
        Outcome outcome;
        EXPECT_TRUE(started);
        if (!started) {
            return outcome;
        }
        outcome.processId = process.dwProcessId;
        // This thread's windows keep answering meanwhile: the program may ask one of them to
        // show itself.
        const ULONGLONG deadline = GetTickCount64() + 60'000;
        DWORD waited = WAIT_TIMEOUT;
        // The wait returns WAIT_OBJECT_0 for the process, WAIT_OBJECT_0 + 1 for a waiting message
        // and WAIT_TIMEOUT after 50 ms. Anything but the first runs the body and waits again until
        // the deadline. The order of the conditions matters: the wait runs before the clock is
        // looked at, so an ended process is noticed even on the last round.
        while ((waited = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 50, QS_ALLINPUT)) !=
                   WAIT_OBJECT_0 &&
               GetTickCount64() < deadline) {
            MSG msg;
            // Takes out everything queued before waiting again, because the wait reacts to newly
            // arrived input and not to messages already seen.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // If the deadline passed first, this fails and the exit code read next is still
        // STILL_ACTIVE.
        EXPECT_EQ(waited, WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &outcome.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // Read only after the program has ended, so the log can gain no more boxes from it.
        outcome.boxes = testing::readBytes(boxes);
        return outcome;
    }

    fs::path roaming() const { return temp.path() / "roaming"; }
    fs::path local() const { return temp.path() / "local"; }

    // Lists regular files at any depth by their path relative to the folder. Empty subfolders do
    // not show up, so an empty result means no files, not an untouched folder.
    std::vector<std::string> filesUnder(const fs::path& folder) const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(fs::relative(entry.path(), folder).string());
            }
        }
        return files;
    }

    // Processes that `parent` started and that are still there.
    static std::vector<std::string> childrenOf(DWORD parent) {
        // Goes by the parent id recorded in the process list. That id stays with a child after its
        // parent has exited, which lets the tests ask about a program that start() has already
        // seen end.
        std::vector<std::string> children;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        // The structure size must be filled in before the first call, or Process32FirstW fails and
        // the list stays empty.
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID == parent) {
                children.push_back(fromWide(entry.szExeFile));
            }
        }
        CloseHandle(snapshot);
        return children;
    }

    testing::TempFolder temp;
};

TEST_F(QuorvaneRun, ASecondStartSaysSoAndTouchesNoSettings) {
    // The first instance, as far as the second can tell.
    HANDLE first = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    ASSERT_NE(first, nullptr);
    // The mutex handle stays open for the whole run: a named mutex disappears with its last
    // handle, and the program would then count as the first instance. The mutex is owned by no
    // thread, so it is its existence that the program reacts to.
    const Outcome outcome = start();
    CloseHandle(first);

    EXPECT_EQ(outcome.exitCode, 0u);
    // A box is logged as its caption, its text and a number, separated by tabs and ended by a
    // newline.
    EXPECT_EQ(outcome.boxes,
              "クオルヴェイン\tすでに起動しています。タスクバーを確認してください。\t64\n");
    EXPECT_EQ(filesUnder(roaming()), std::vector<std::string>{});
    EXPECT_EQ(filesUnder(local()), std::vector<std::string>{});
}

// The running instance's window, minimised, is what the user gets back from a second start.
TEST_F(QuorvaneRun, ASecondStartBringsTheFirstWindowBackInsteadOfTheBox) {
    HANDLE first = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    ASSERT_NE(first, nullptr);
    // Unlike in the previous test, there is now a window to find. It belongs to this thread, so it
    // can answer the second program only because start() handles messages while waiting.
    auto created = HostWindow::create(L"クオルヴェイン", {640, 480}, RGB(0xF4, 0xF5, 0xF7));
    ASSERT_TRUE(created);
    // The handle is borrowed from the object in created, which must outlive the checks below.
    const HWND window = (*created)->handle();
    ShowWindow(window, SW_MINIMIZE);
    // Without this the restored state checked at the end would prove nothing.
    ASSERT_TRUE(IsIconic(window));
    const Outcome outcome = start();
    CloseHandle(first);

    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(outcome.boxes, "");
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(filesUnder(roaming()), std::vector<std::string>{});
}

TEST_F(QuorvaneRun, WithoutTheBrowserRuntimeItPointsToTheDownloadAndLeavesNoHelper) {
    // The absence of the runtime is not simulated; the test depends on an environment without it.
    const Outcome outcome = start();
    EXPECT_EQ(outcome.exitCode, 0u);
    // The runtime's own reason first.
    EXPECT_EQ(outcome.boxes,
              "クオルヴェイン\tMicrosoft Edge WebView2 ランタイムが見つかりません。\n\n"
              "画面部品（Microsoft Edge WebView2 ランタイム）を起動できませんでした。\n"
              "https://developer.microsoft.com/microsoft-edge/webview2/ "
              "からインストールしてください。\t16\n");
    // Checked right after the program has ended, so a helper it started must be gone by then.
    EXPECT_EQ(childrenOf(outcome.processId), std::vector<std::string>{});
    // The settings were read but never written: start-up saves nothing.
    EXPECT_FALSE(fs::exists(roaming() / "Quorvane" / "config.json"));
}

// The self-check asks nothing, not even for the missing runtime: the reason is in the report, and
// the other lines carry what Wine answers (no PowerShell, its own sound devices).
TEST_F(QuorvaneRun, ASelfCheckWritesItsReportWithTheMissingRuntimeAndAsksNothing) {
    const fs::path report = temp.path() / L"動作チェック.json";
    // The path is quoted and has a Japanese file name, so the option's value must come through
    // both command-line splitting and text conversion intact.
    const Outcome outcome = start(L" --self-check \"" + report.wstring() + L"\"");
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(outcome.boxes, "");
    ASSERT_TRUE(fs::exists(report));
    const auto json = nlohmann::json::parse(testing::readBytes(report));
    std::vector<std::string> ids;
    // Advice is required of the passing checks as well as the failing ones.
    for (const auto& check : json["checks"]) {
        ids.push_back(check["id"]);
        EXPECT_FALSE(check["advice"].get<std::string>().empty()) << check.dump();
    }
    // The order is fixed as well as the set of names, because the lines below pick checks by
    // position: 0 is the browser, 1 the helper and 4 the data folder.
    EXPECT_EQ(ids, (std::vector<std::string>{"browser", "helper", "audio", "phonelink", "data"}));
    EXPECT_FALSE(json["checks"][0]["ok"]);
    EXPECT_FALSE(json["checks"][0]["details"]["error"].get<std::string>().empty());
    EXPECT_FALSE(json["checks"][1]["ok"]) << "Wine has no PowerShell: " << json["checks"][1].dump();
    EXPECT_TRUE(json["checks"][4]["ok"]) << json["checks"][4].dump();
    EXPECT_EQ(childrenOf(outcome.processId), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvane::win
