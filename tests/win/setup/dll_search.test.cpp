// After the setup program's first call, a DLL named without a path comes from the system folder
// only: one planted in the current folder (or beside the program) is not loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "setup/win/dll_search.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::setup {
namespace {

// Restores the current folder and the process's DLL search when the test ends.
class SearchState {
  public:
    SearchState() : folder_(std::filesystem::current_path()) {}
    SearchState(const SearchState&) = delete;
    SearchState& operator=(const SearchState&) = delete;
    ~SearchState() {
        SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        std::filesystem::current_path(folder_);
    }

  private:
    std::filesystem::path folder_;
};

TEST(DllSearch, APlantedDllIsFoundBeforeAndNotAfterTheRestriction) {
    quorvane::testing::TempFolder planted;
    const std::filesystem::path probe = QUORVANE_DLL_PROBE;
    // Two names: a module once loaded is found again by name without any search.
    std::filesystem::copy_file(probe, planted.path() / "quorvane_planted_a.dll");
    std::filesystem::copy_file(probe, planted.path() / "quorvane_planted_b.dll");
    const SearchState restore;
    std::filesystem::current_path(planted.path());

    // The probe itself: the default search does take a DLL from the current folder.
    const HMODULE before = LoadLibraryW(L"quorvane_planted_a.dll");
    ASSERT_NE(before, nullptr) << "the planted DLL cannot be loaded at all: " << GetLastError();
    FreeLibrary(before);

    EXPECT_TRUE(win::restrictDllSearchToSystem());

    const HMODULE after = LoadLibraryW(L"quorvane_planted_b.dll");
    EXPECT_EQ(after, nullptr) << "a DLL from the current folder was loaded";
    EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});
    if (after != nullptr) {
        FreeLibrary(after);
    }
    // The system's own libraries still load by name.
    const HMODULE system = LoadLibraryW(L"shlwapi.dll");
    EXPECT_NE(system, nullptr);
    if (system != nullptr) {
        FreeLibrary(system);
    }
}

}  // namespace
}  // namespace quorvane::setup
