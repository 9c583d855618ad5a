// Finding the installed WebView2 runtime: the version rules and the search order against a
// scripted registry, then the real registry of the Wine prefix with a runtime folder the test
// lays out, and the window factory's refusal when no usable runtime is there.

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "support/temp_folder.hpp"
#include "win/webview2_runtime.hpp"
#include "win/webview2_window.hpp"

namespace quorvane::win {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeVersion, ParsesFourDecimalPartsOnly) {
    // The largest part accepted is 4294967295, the top of an unsigned 32-bit number; one more is
    // refused instead of wrapping to 0. Empty parts, letters, a leading space and a fifth part
    // make the whole text invalid, not just that part.
    const std::pair<const wchar_t*, std::optional<RuntimeVersion>> cases[] = {
        {L"120.0.2210.91", RuntimeVersion{{120, 0, 2210, 91}}},
        {L"86.0.616.0", kMinimumRuntime},
        {L"4294967295.0.0.1", RuntimeVersion{{4294967295u, 0, 0, 1}}},
        {L"4294967296.0.0.1", std::nullopt},
        {L"120.0.2210", std::nullopt},
        {L"120.0.2210.91.1", std::nullopt},
        {L"120..2210.91", std::nullopt},
        {L"120.0.2210.", std::nullopt},
        {L".0.2210.91", std::nullopt},
        {L"120.0.22a0.91", std::nullopt},
        {L" 120.0.2210.91", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseRuntimeVersion(text), expected) << fs::path(text).string();
    }
    // Compared part by part as numbers, not as text.
    EXPECT_LT(*parseRuntimeVersion(L"86.0.999.0"), *parseRuntimeVersion(L"86.0.1000.0"));
    // The first parts decide here, 9 against 10. As text, "9" would sort after "1" and turn the
    // order round.
    EXPECT_LT(*parseRuntimeVersion(L"9.9.9.9"), *parseRuntimeVersion(L"10.0.0.0"));
}

TEST(RuntimeDll, FollowsTheVersionFolderWhenItIsNewEnough) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91",
         L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"
         L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
        {L"C:\\Runtime\\86.0.616.0\\",
         L"C:\\Runtime\\86.0.616.0\\EBWebView\\x64\\"
         L"EmbeddedBrowserWebView.dll"},
        {L"C:/Runtime/100.0.1185.36",
         L"C:/Runtime/100.0.1185.36\\EBWebView\\x64\\"
         L"EmbeddedBrowserWebView.dll"},
        {L"C:\\Runtime\\86.0.615.99", nullptr},  // older than every interface we use
        {L"C:\\Runtime\\latest", nullptr},
        {L"120.0.2210.91", nullptr},  // no folder
        {L"C:\\Runtime\\\\", nullptr},
        {L"", nullptr},
    };
    for (const auto& [folder, dll] : cases) {
        const auto found = runtimeDllIn(folder);
        if (dll == nullptr) {
            EXPECT_FALSE(found) << fs::path(folder).string();
        } else {
            ASSERT_TRUE(found) << fs::path(folder).string();
            EXPECT_EQ(found->wstring(), dll);
        }
    }
}

// A registry of (hive, channel) → folder, and the DLLs that exist.
struct World {
    std::map<std::pair<RegistryHive, std::wstring>, std::wstring> entries;
    std::set<std::wstring> files;
    // The registry lookups in the order they were made, hits and misses alike. It is not cleared
    // between calls of `find`.
    std::vector<std::string> asked;

    // Runs the real search with its two questions answered from memory: which folder a hive and
    // channel name, and whether a file exists. The lookup is noted before it is answered, so
    // `asked` also shows where the search found nothing.
    std::optional<fs::path> find() {
        return findRuntimeDll(
            [this](RegistryHive hive, std::wstring_view channel) -> std::optional<std::wstring> {
                asked.push_back(std::string(hive == RegistryHive::machine ? "machine " : "user ") +
                                fs::path(channel).string());
                const auto found = entries.find({hive, std::wstring(channel)});
                if (found == entries.end()) {
                    return std::nullopt;
                }
                return found->second;
            },
            [this](const fs::path& path) { return files.contains(path.wstring()); });
    }
    // With `withDll` false the entry points to a folder whose DLL is gone. A second call for the
    // same hive and channel replaces the folder but leaves the earlier DLL in `files`.
    void install(RegistryHive hive, std::wstring_view channel, const std::wstring& folder,
                 bool withDll = true) {
        entries[{hive, std::wstring(channel)}] = folder;
        if (withDll) {
            // `files` is compared as exact text, so this must be spelled as the search joins it;
            // pass `folder` without a trailing backslash.
            files.insert(folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
        }
    }
};

// These names rest on the order of `kRuntimeChannels`, which is also the order of the search;
// moving an entry there changes what the tests below ask for.
const std::wstring kStable(kRuntimeChannels[0]);
const std::wstring kBeta(kRuntimeChannels[1]);
const std::wstring kCanary(kRuntimeChannels[3]);

TEST(RuntimeSearch, MachineBeforeUserAndStableBeforeOtherChannels) {
    World world;
    world.install(RegistryHive::user, kStable, L"C:\\User\\120.0.1.1");
    world.install(RegistryHive::machine, kStable, L"C:\\Machine\\119.0.1.1");
    world.install(RegistryHive::machine, kBeta, L"C:\\Beta\\121.0.1.1");
    // Machine 119 wins although the user entry (120) and the beta (121) are newer: place in the
    // order decides, not the version.
    EXPECT_EQ(world.find()->wstring(),
              L"C:\\Machine\\119.0.1.1\\EBWebView\\x64\\"
              L"EmbeddedBrowserWebView.dll");
    // The first usable entry ends the search, so nothing after the machine's stable channel is
    // looked up.
    EXPECT_EQ(world.asked.size(), 1u);
}

TEST(RuntimeSearch, SkipsEntriesThatAreTooOldOrLackTheDll) {
    World world;
    // Its DLL exists, so only the version, 85 against the minimum of 86, rules it out.
    world.install(RegistryHive::machine, kStable, L"C:\\Machine\\85.0.564.44");
    world.install(RegistryHive::user, kStable, L"C:\\User\\120.0.1.1", false);
    world.install(RegistryHive::user, kCanary, L"C:\\Canary\\122.0.1.1");
    EXPECT_EQ(world.find()->wstring(),
              L"C:\\Canary\\122.0.1.1\\EBWebView\\x64\\"
              L"EmbeddedBrowserWebView.dll");
    // Both hives are asked for one channel before the next channel is tried. The usable entry is
    // the last of the eight lookups, so the whole order is visible here.
    EXPECT_EQ(world.asked, (std::vector<std::string>{
                               "machine " + fs::path(kStable).string(),
                               "user " + fs::path(kStable).string(),
                               "machine " + fs::path(kBeta).string(),
                               "user " + fs::path(kBeta).string(),
                               "machine " + fs::path(kRuntimeChannels[2]).string(),
                               "user " + fs::path(kRuntimeChannels[2]).string(),
                               "machine " + fs::path(kCanary).string(),
                               "user " + fs::path(kCanary).string(),
                           }));
}

TEST(RuntimeSearch, NothingUsableFindsNothing) {
    World world;
    EXPECT_FALSE(world.find());
    // The DLL is registered as present, so the folder name alone makes the search pass it over.
    world.install(RegistryHive::machine, kStable, L"C:\\Machine\\not-a-version");
    EXPECT_FALSE(world.find());
}

TEST(BrowserDataFolder, SitsUnderLocalAppDataOrIsRelative) {
    EXPECT_EQ(browserDataFolder("C:\\Users\\太郎\\AppData\\Local"),
              "C:\\Users\\太郎\\AppData\\Local\\Quorvane\\WebView2");
    // A trailing backslash is not doubled, and an empty base gives a relative path with no leading
    // backslash.
    EXPECT_EQ(browserDataFolder("D:\\Local\\"), "D:\\Local\\Quorvane\\WebView2");
    EXPECT_EQ(browserDataFolder(""), "Quorvane\\WebView2");
}

// The per-user entry of the stable channel in the Wine prefix's registry, removed at the end.
class UserRuntimeEntry : public ::testing::Test {
  protected:
    static constexpr wchar_t kClientState[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";

    void SetUp() override {
        // Tests that touch this entry take turns with every other process of the suite doing so.
        turn_ = CreateMutexW(nullptr, FALSE, L"Local\\Quorvane.RuntimeRegistryTests");
        ASSERT_NE(turn_, nullptr);
        // The mutex is created unowned, and this wait takes it. If an earlier holder ended without
        // releasing it, the wait returns WAIT_ABANDONED, which still grants ownership, so only a
        // timeout fails here.
        ASSERT_NE(WaitForSingleObject(turn_, 120'000), WAIT_TIMEOUT);
        key_ = kClientState + kStable;
    }
    void TearDown() override {
        // Must come before the mutex is released, or the next process could find this test's
        // entry. The result is not checked, because a test that never called `setFolder` has no
        // key to delete.
        RegDeleteKeyExW(HKEY_CURRENT_USER, key_.c_str(), KEY_WOW64_32KEY, 0);
        ReleaseMutex(turn_);
        CloseHandle(turn_);
    }
    // Opens the key with the same 32-bit view flag that `TearDown` deletes it with; the two must
    // agree, or the entry could outlive the test.
    void setFolder(const std::wstring& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and counts the closing zero: a folder of 10 characters is stored as
        // 22 bytes.
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    testing::TempFolder temp;
    std::wstring key_;
    // Held from `SetUp` to `TearDown`, so the whole test body runs within this process's turn.
    HANDLE turn_ = nullptr;
};

TEST_F(UserRuntimeEntry, TheSystemRegistryLeadsToTheDll) {
    const fs::path version = temp.path() / L"121.0.2277.83";
    const fs::path dll = version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    fs::create_directories(dll.parent_path());
    // Plain text is enough for the search, which only asks whether a regular file is there, but it
    // cannot be loaded as a DLL. That gives the case at the end of this test.
    testing::writeBytes(dll, "not really a DLL");
    setFolder(version.wstring());

    EXPECT_EQ(systemRuntimeRegistry(RegistryHive::user, kStable), version.wstring());
    EXPECT_FALSE(systemRuntimeRegistry(RegistryHive::user, kBeta));
    // The machine hive is asked before the user's, so this holds only where the prefix has no
    // usable stable runtime for the machine.
    const auto found = findRuntimeDll(
        systemRuntimeRegistry, [](const fs::path& path) { return fs::is_regular_file(path); });
    ASSERT_TRUE(found);
    // Compares the files themselves, so another spelling of the same path still passes.
    EXPECT_TRUE(fs::equivalent(*found, dll));

    // A file that is no loadable runtime: the window is refused, not half made.
    const auto window = createWebView2Window(
        {.title = "クオルヴェイン", .size = {980, 760}, .dataFolder = "", .log = {}});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message, "Microsoft Edge WebView2 ランタイムを読み込めませんでした。");
    // Looks through the top-level windows of the desktop, so a window of this class left open by
    // another program would fail the test too.
    EXPECT_EQ(FindWindowW(L"Quorvane.MainWindow", nullptr), nullptr);
}

// Writes no entry but still needs the fixture: holding the mutex keeps another test process from
// adding one while the factory searches. The message differs from the one for a DLL that was found
// but could not be loaded.
TEST_F(UserRuntimeEntry, WithoutARuntimeTheWindowIsRefused) {
    const auto window = createWebView2Window(
        {.title = "クオルヴェイン", .size = {980, 760}, .dataFolder = "", .log = {}});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message, "Microsoft Edge WebView2 ランタイムが見つかりません。");
}

}  // namespace
}  // namespace quorvane::win
