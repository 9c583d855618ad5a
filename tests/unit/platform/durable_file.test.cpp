/*
 * Writes and replaces real files in a temporary folder and reads them back byte by byte. Both
 * functions under test return something that tests true on failure, so ASSERT_FALSE means success
 * here.
 */
#include "platform/durable_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

using testing::readBytes;
using testing::TempFolder;

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next step reads or replaces it.
void writePlain(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(DurableFile, WritesTheBytesExactlyAndEmptiesALongerFileFirst) {
    TempFolder folder;
    const auto file = folder.path() / "設定.tmp";
    std::string bytes(300'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 7 is odd, so the values run through all 256 bytes before repeating.
        bytes[i] = static_cast<char>(i * 7 + 1);  // NULs and line ends included
    }
    // 200,000 bytes longer than the new content, so a write that did not empty the file first
    // would leave a tail.
    writePlain(file, std::string(500'000, 'x'));

    ASSERT_FALSE(writeFileDurably(file, bytes));
    EXPECT_EQ(readBytes(file), bytes);

    ASSERT_FALSE(writeFileDurably(file, ""));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(DurableFile, AFileInAMissingFolderIsAnError) {
    TempFolder folder;
    // The folder is not created on the way.
    EXPECT_TRUE(writeFileDurably(folder.path() / "無い" / "config.json.tmp", "{}"));
}

TEST(DurableFile, ReplaceMovesTheNewFileOverTheOld) {
    TempFolder folder;
    const auto from = folder.path() / "config.json.tmp";
    const auto to = folder.path() / "config.json";
    writePlain(from, "new");
    // Longer than the new content, so leftovers of the old file would show.
    writePlain(to, "old and longer");

    ASSERT_FALSE(replaceFileDurably(from, to));
    EXPECT_EQ(readBytes(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    // Nothing to move: the target stays as it is.
    EXPECT_TRUE(replaceFileDurably(from, to));
    EXPECT_EQ(readBytes(to), "new");
}

}  // namespace
}  // namespace quorvane
