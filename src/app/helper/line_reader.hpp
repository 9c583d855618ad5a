#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace quorvane {

// Splits a byte stream into lines ending in LF (a CR before the LF is removed). The buffer starts
// at `initialSize` and may grow to `maxSize` for one line; a longer line ends the reading, so a
// child that floods its output can never make us hold more than `maxSize` bytes.
class LineReader {
  public:
    // Fills the span with what is available, waiting for at least one byte; zero at the end.
    using Source = std::function<std::expected<std::size_t, Error>(std::span<char>)>;

    enum class End { finished, failed, tooLong };

    static constexpr std::size_t defaultInitialSize = std::size_t{1} << 20;
    static constexpr std::size_t defaultMaxSize = std::size_t{8} << 20;

    explicit LineReader(Source source, std::size_t initialSize = defaultInitialSize,
                        std::size_t maxSize = defaultMaxSize);

    // The next line, without its line end. A last line without LF is still returned.
    [[nodiscard]] std::expected<std::string, End> next();

    [[nodiscard]] std::size_t bufferSize() const { return buffer_.size(); }

  private:
    Source source_;
    std::size_t maxSize_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;    // first byte not yet returned
    std::size_t end_ = 0;      // one past the last byte read
    std::size_t scanned_ = 0;  // bytes from begin_ known to hold no LF
    bool finished_ = false;
};

}  // namespace quorvane
