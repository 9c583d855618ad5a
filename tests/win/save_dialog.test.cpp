// The save dialog for the history's CSV: what the dialog is asked with, the chosen path, and a
// cancel. A stand-in answers in place of GetSaveFileNameW, which would wait for a user.

#include <windows.h>

#include <commdlg.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "win/save_dialog.hpp"

namespace quorvane::win {
namespace {

struct Asked {
    std::wstring startName;
    std::wstring filterFirst;
    std::wstring defaultExtension;
    DWORD flags = 0;
    HWND owner = nullptr;
    DWORD room = 0;
};

Asked asked;
const wchar_t* answer = nullptr;  // the path the user picks; null: cancel

BOOL WINAPI fakeGetSaveFileName(LPOPENFILENAMEW dialog) {
    asked = Asked{dialog->lpstrFile, dialog->lpstrFilter, dialog->lpstrDefExt,
                  dialog->Flags,     dialog->hwndOwner,   dialog->nMaxFile};
    if (answer == nullptr) {
        return FALSE;
    }
    std::wcsncpy(dialog->lpstrFile, answer, dialog->nMaxFile);
    return TRUE;
}

TEST(SaveDialog, AsksForACsvWithTheSuggestedNameAndGivesThePathChosen) {
    answer = L"C:\\Users\\me\\Documents\\発信履歴_20261216.csv";
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    const auto path = askCsvSavePath(owner, "発信履歴_20261216.csv", fakeGetSaveFileName);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->wstring(), answer);
    EXPECT_EQ(asked.startName, L"発信履歴_20261216.csv");
    EXPECT_EQ(asked.filterFirst, L"CSV ファイル (*.csv)");
    EXPECT_EQ(asked.defaultExtension, L"csv");
    EXPECT_EQ(asked.owner, owner);
    EXPECT_GE(asked.room, static_cast<DWORD>(MAX_PATH)) << "room for a long path";
    // Overwriting asks first; the program's working folder is left as it is.
    EXPECT_EQ(asked.flags & (OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR),
              static_cast<DWORD>(OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR));
}

TEST(SaveDialog, ACancelOrAMissingDialogSavesNothing) {
    answer = nullptr;
    EXPECT_EQ(askCsvSavePath(nullptr, "a.csv", fakeGetSaveFileName), std::nullopt);
    EXPECT_EQ(askCsvSavePath(nullptr, "a.csv", nullptr), std::nullopt);
}

}  // namespace
}  // namespace quorvane::win
