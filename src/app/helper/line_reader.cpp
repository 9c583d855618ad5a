/*
 * Cuts lines out of one buffer that is refilled from the source. Each round of next() first looks
 * for an LF in the bytes held, and only when there is none makes room and reads more.
 */
#include "app/helper/line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvane {

// maxSize_ is declared before buffer_, so the clamp sees its final value, at least 1.
LineReader::LineReader(Source source, std::size_t initialSize, std::size_t maxSize)
    : source_(std::move(source)),
      maxSize_(std::max<std::size_t>(maxSize, 1)),
      buffer_(std::clamp<std::size_t>(initialSize, 1, maxSize_)) {}

namespace {

std::string withoutCR(const char* data, std::size_t size) {
    if (size > 0 && data[size - 1] == '\r') {
        --size;
    }
    return std::string(data, size);
}

}  // namespace

std::expected<std::string, LineReader::End> LineReader::next() {
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const std::size_t held = end_ - begin_;
        // Searches only bytes not yet scanned. With "ab\r\ncd" held, length is 3, the line is "ab"
        // and begin_ moves on by 4.
        if (const void* lf = std::memchr(start + scanned_, '\n', held - scanned_)) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            std::string line = withoutCR(start, length);
            begin_ += length + 1;
            scanned_ = 0;
            return line;
        }
        scanned_ = held;
        if (finished_) {
            if (held == 0) {
                return std::unexpected(End::finished);
            }
            std::string line = withoutCR(start, held);
            begin_ = end_;
            scanned_ = 0;
            return line;
        }
        if (begin_ > 0) {
            std::memmove(buffer_.data(), start, held);
            begin_ = 0;
            end_ = held;
        }
        // Still full after the move, so one unfinished line fills the buffer: 1 MiB doubles to 2,
        // 4 and 8, then the reading ends.
        if (end_ == buffer_.size()) {
            if (buffer_.size() >= maxSize_) {
                return std::unexpected(End::tooLong);
            }
            buffer_.resize(std::min(buffer_.size() * 2, maxSize_));
        }
        // The span is never empty here, so zero bytes can only mean the end.
        auto got = source_(std::span<char>(buffer_.data() + end_, buffer_.size() - end_));
        if (!got) {
            return std::unexpected(End::failed);
        }
        if (*got == 0) {
            finished_ = true;
        }
        end_ += *got;
    }
}

}  // namespace quorvane
