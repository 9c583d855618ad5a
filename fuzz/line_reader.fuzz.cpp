// The helper's output stream, cut into reads of fuzzer-chosen sizes and fed to the line reader
// with a small buffer. The lines must be exactly those of the stream; a line that does not fit
// ends the reading, and nothing else does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/helper/line_reader.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t initialSize = 1 + data[0] % 16;
    const std::size_t maxSize = initialSize + data[1] % 64;
    const std::uint8_t chunkSeed = data[2];
    const std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);

    // Reads of 1 … 8 bytes, varied with the position, so that line ends fall anywhere in a read.
    std::size_t at = 0;
    std::size_t reads = 0;
    quorvane::LineReader reader(
        [&](std::span<char> into) -> std::expected<std::size_t, quorvane::Error> {
            FUZZ_CHECK(!into.empty());
            const std::size_t want = 1 + (chunkSeed + reads++ * 7) % 8;
            const std::size_t n = std::min({want, into.size(), stream.size() - at});
            std::memcpy(into.data(), stream.data() + at, n);
            at += n;
            return n;
        },
        initialSize, maxSize);

    std::size_t from = 0;
    for (;;) {
        const auto got = reader.next();
        FUZZ_CHECK(reader.bufferSize() <= maxSize);
        if (from >= stream.size()) {
            FUZZ_CHECK(!got && got.error() == quorvane::LineReader::End::finished);
            break;
        }
        const std::size_t lf = stream.find('\n', from);
        const std::size_t end = lf == std::string_view::npos ? stream.size() : lf;
        std::string_view expected = stream.substr(from, end - from);
        if (expected.size() >= maxSize) {
            FUZZ_CHECK(!got && got.error() == quorvane::LineReader::End::tooLong);
            break;
        }
        if (expected.ends_with('\r')) {
            expected.remove_suffix(1);
        }
        FUZZ_CHECK(got.has_value());
        FUZZ_CHECK(*got == expected);
        from = lf == std::string_view::npos ? stream.size() : lf + 1;
    }
    return 0;
}
