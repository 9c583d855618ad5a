#include "win/save_dialog.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "win/system_function.hpp"
#include "win/wide_text.hpp"

namespace quorvane::win {

std::optional<std::filesystem::path> askCsvSavePath(HWND owner, std::string_view suggestedName) {
    static const auto getSaveFileName =
        systemFunction<GetSaveFileNameFunction>(L"comdlg32.dll", "GetSaveFileNameW");
    return askCsvSavePath(owner, suggestedName, getSaveFileName);
}

std::optional<std::filesystem::path> askCsvSavePath(HWND owner, std::string_view suggestedName,
                                                    GetSaveFileNameFunction getSaveFileName) {
    if (getSaveFileName == nullptr) {
        return std::nullopt;
    }
    // Room for a long path; the suggested name is its starting text.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = toWide(suggestedName);
    name.copy(file.data(), std::min(name.size(), file.size() - 1));
    // Pairs of label and pattern, each ending in a null, the list in a second one.
    static constexpr wchar_t filter[] =
        L"CSV ファイル (*.csv)\0*.csv\0すべてのファイル (*.*)\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = L"csv";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!getSaveFileName(&dialog)) {
        return std::nullopt;  // cancelled, or the dialog could not open: nothing is saved
    }
    return std::filesystem::path(file.data());
}

}  // namespace quorvane::win
