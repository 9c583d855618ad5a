/*
 * Checks path lookup, environment reading and settings saving against the live Windows environment
 * and file system, using non-ASCII names throughout. Variables are changed through a scope object,
 * so the tests that redirect a folder leave the process as they found it. The settings tests go
 * through saving and then read the result back, either as a parsed configuration or as raw bytes.
 * The last one holds the target file open so that the final step of a save fails, and then looks
 * at both the old file and the temporary one.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/config_codec.hpp"
#include "app/settings/config_file.hpp"
#include "platform/paths.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using testing::readBytes;
using testing::TempFolder;

// Sets a variable of this process for the test's duration and restores it afterwards.
class ScopedVariable {
  public:
    // Keeps the pointer to the name without copying it, so the name must outlive this object; the
    // tests pass literals. The old value is copied because setting the variable may invalidate
    // what _wgetenv returned.
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        if (const wchar_t* old = _wgetenv(name)) {
            old_ = old;
        }
        _wputenv_s(name, value.c_str());
    }
    // _wputenv_s with an empty value removes the variable, so one that was unset before becomes
    // unset again.
    ~ScopedVariable() { _wputenv_s(name_, old_ ? old_->c_str() : L""); }

  private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

TEST(WindowsPaths, EnvironmentIsReadAsUtf8) {
    ScopedVariable variable(L"QUORVANE_TEST_VALUE", L"C:\\ユーザー\\山田");
    EXPECT_EQ(systemPaths().environment("QUORVANE_TEST_VALUE"), "C:\\ユーザー\\山田");
    EXPECT_EQ(systemPaths().environment("QUORVANE_TEST_UNSET"), "");
}

TEST(WindowsPaths, UserConfigFolderIsTheRoamingApplicationDataFolder) {
    // The system sets APPDATA to the same known folder when the session starts.
    const std::filesystem::path folder = systemPaths().userConfigDir();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    const wchar_t* appData = _wgetenv(L"APPDATA");
    ASSERT_NE(appData, nullptr);
    EXPECT_TRUE(std::filesystem::equivalent(folder, std::filesystem::path(appData)))
        << pathToUtf8(folder);
}

TEST(WindowsPaths, SettingsLiveInAppDataEvenUnderAJapaneseName) {
    TempFolder folder;
    const std::filesystem::path roaming = folder.path() / L"ローミング";
    // The folder named here has not been created, so the directory check below proves that dataDir
    // makes the missing levels itself.
    ScopedVariable variable(L"APPDATA", roaming.wstring());
    const std::filesystem::path data = dataDir(systemPaths());
    EXPECT_EQ(data, roaming / L"Quorvane");
    EXPECT_TRUE(std::filesystem::is_directory(data));

    AppConfig config;
    config.normalize();
    config.Number = "0312345678";
    ASSERT_TRUE(saveConfig(config, systemPaths()).has_value());
    config.Number = "0120000000";
    ASSERT_TRUE(saveConfig(config, systemPaths()).has_value());  // replaces the file
    EXPECT_EQ(loadConfig(systemPaths()), config);
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Another program (an editor, a virus scanner) holding the file open without delete sharing
// makes the replacing rename fail.
TEST(WindowsPaths, ARenameOverAFileHeldOpenFailsAndLeavesBothFiles) {
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "config.json";
    AppConfig old;
    old.normalize();
    ASSERT_TRUE(saveConfigFile(old, file).has_value());
    const std::string oldBytes = readBytes(file);

    // Sharing for reading lets readBytes open the file further down while the handle is held. The
    // handle is declared after the folder, so it closes before the folder is cleaned up.
    const UniqueHandle held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    AppConfig changed = old;
    changed.Number = "new";
    const auto result = saveConfigFile(changed, file);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(readBytes(file), oldBytes);
    EXPECT_EQ(readBytes(folder.path() / "config.json.tmp"), encodeConfig(changed, 2).value());
}

}  // namespace
}  // namespace quorvane
