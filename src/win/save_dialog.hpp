#pragma once

#include <windows.h>

#include <commdlg.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane::win {

// Asks where to save a CSV file with the system's save dialog, `suggestedName` filled in and
// the user's documents folder to start in; none when the user cancels or the dialog cannot be
// shown. Modal to `owner`; handles window messages while it is open.
[[nodiscard]] std::optional<std::filesystem::path> askCsvSavePath(HWND owner,
                                                                  std::string_view suggestedName);

// The same through the given GetSaveFileNameW (tests answer in its place).
using GetSaveFileNameFunction = BOOL(WINAPI*)(LPOPENFILENAMEW);
[[nodiscard]] std::optional<std::filesystem::path> askCsvSavePath(
    HWND owner, std::string_view suggestedName, GetSaveFileNameFunction getSaveFileName);

}  // namespace quorvane::win
