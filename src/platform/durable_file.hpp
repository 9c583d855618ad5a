#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace quorvane {

// Writes `bytes` to `file` (created or emptied first) and returns only once the system has put
// them on the disk, so that a file renamed into place afterwards is never found empty after a
// power loss.
[[nodiscard]] std::error_code writeFileDurably(const std::filesystem::path& file,
                                               std::string_view bytes);

// Renames `from` over `to` within one folder, replacing it atomically, and waits until the
// rename itself is on the disk.
[[nodiscard]] std::error_code replaceFileDurably(const std::filesystem::path& from,
                                                 const std::filesystem::path& to);

}  // namespace quorvane
