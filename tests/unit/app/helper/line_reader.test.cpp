/*
 * Checks a reader that cuts a byte stream into lines while its buffer grows from a start size up
 * to a limit. ChunkedSource feeds it through a callback in pieces of a chosen size, and readAll
 * calls next() until an end reason comes back. The count in given shows how much input the reader
 * has taken, which proves that it stops at its limit.
 */
#include "app/helper/line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Hands out the text in chunks of at most `chunk` bytes, then the end (or a failure).
struct ChunkedSource {
    std::string text;
    std::size_t chunk;
    bool failAtEnd = false;
    std::size_t given = 0;

    // The callback captures this, so the ChunkedSource must outlive the reader and stay where it
    // is.
    LineReader::Source source() {
        return [this](std::span<char> buffer) -> std::expected<std::size_t, Error> {
            if (given == text.size()) {
                if (failAtEnd) {
                    return std::unexpected(Error{"read failed"});
                }
                return 0;
            }
            const auto n = std::min({chunk, buffer.size(), text.size() - given});
            std::copy_n(text.data() + given, n, buffer.data());
            given += n;
            return n;
        };
    }
};

std::vector<std::string> readAll(LineReader& reader, LineReader::End& end) {
    std::vector<std::string> lines;
    for (;;) {
        auto line = reader.next();
        if (!line) {
            end = line.error();
            return lines;
        }
        lines.push_back(*line);
    }
}

TEST(LineReader, SplitsLinesAcrossChunksAndRemovesCR) {
    for (std::size_t chunk : {1, 3, 7, 1000}) {
        ChunkedSource input{"first\r\nsecond\n\n  spaced  \r\nlast without end", chunk};
        // The 4-byte start is shorter than "first", so even the first line makes the buffer grow.
        LineReader reader(input.source(), 4, 64);
        LineReader::End end{};
        EXPECT_EQ(
            readAll(reader, end),
            (std::vector<std::string>{"first", "second", "", "  spaced  ", "last without end"}))
            << "chunk " << chunk;
        EXPECT_EQ(end, LineReader::End::finished);
    }
}

TEST(LineReader, GrowsForALongLineUpToTheLimit) {
    const std::string longest(63, 'a');  // with its LF exactly fills the largest buffer
    ChunkedSource input{"short\n" + longest + "\nafter\n", 5};
    LineReader reader(input.source(), 4, 64);
    LineReader::End end{};
    EXPECT_EQ(readAll(reader, end), (std::vector<std::string>{"short", longest, "after"}));
    EXPECT_EQ(end, LineReader::End::finished);
    EXPECT_EQ(reader.bufferSize(), 64u);
}

TEST(LineReader, ALineBeyondTheLimitEndsReadingWithoutTakingMore) {
    // An endless line: the reader must stop at its limit, not swallow the whole stream.
    ChunkedSource input{"ok\n" + std::string(100'000, 'x'), 16};
    LineReader reader(input.source(), 8, 256);
    LineReader::End end{};
    EXPECT_EQ(readAll(reader, end), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(end, LineReader::End::tooLong);
    // The 3 bytes are "ok\n", which leave the buffer once that line is returned; after them at
    // most one full buffer of 256 may be taken.
    EXPECT_LE(input.given, 256u + 3u);
    EXPECT_EQ(reader.bufferSize(), 256u);
}

TEST(LineReader, DefaultLimitIsEightMebibytes) {
    ChunkedSource input{std::string(9u << 20, '{'), 1u << 20};
    LineReader reader(input.source());
    auto line = reader.next();
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error(), LineReader::End::tooLong);
    EXPECT_EQ(reader.bufferSize(), 8u << 20);
    EXPECT_EQ(input.given, 8u << 20);
}

TEST(LineReader, AReadFailureEndsReading) {
    ChunkedSource input{"one\ntwo", 100, true};
    LineReader reader(input.source(), 16, 64);
    EXPECT_EQ(reader.next().value_or(""), "one");
    // "two" has no LF when the read fails, so it is dropped. At a normal end of input such a last
    // line is still returned.
    auto next = reader.next();
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error(), LineReader::End::failed);
}

}  // namespace
}  // namespace quorvane
