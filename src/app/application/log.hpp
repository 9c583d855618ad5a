#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/local_clock.hpp"

namespace quorvane {

inline constexpr std::size_t kLogLinesKept = 500;

// "HH:MM:SS  message": the form kept in memory and shown on the page.
[[nodiscard]] std::string formatLogLine(const LocalDateTime& at, std::string_view message);

// "YYYY-MM-DD " + line + "\n": the form written to the log file.
[[nodiscard]] std::string formatLogFileLine(const LocalDateTime& at, std::string_view line);

// "YYYY-MM-DD HH:MM:SS", for lines written straight into the file.
[[nodiscard]] std::string formatLocalDateTime(const LocalDateTime& at);

// "YYYYMMDD.log": the file of the day a run started on.
[[nodiscard]] std::string logFileName(const LocalDateTime& day);

// The newest lines of the log, oldest first.
class LogLines {
  public:
    explicit LogLines(std::size_t capacity = kLogLinesKept) : capacity_(capacity) {}

    void append(std::string line);
    [[nodiscard]] std::vector<std::string> lines() const;

  private:
    std::size_t capacity_;
    std::deque<std::string> lines_;
};

// A log file opened for appending; every write goes to its end.
class LogFile {
  public:
    [[nodiscard]] static std::expected<LogFile, Error> open(const std::filesystem::path& file);

    // Writes `text` and flushes it; false on a write error.
    bool write(std::string_view text);

  private:
    explicit LogFile(std::ofstream out) : out_(std::move(out)) {}
    std::ofstream out_;
};

// Creates the "logs" folder in the data folder and opens the file of `day` in it.
[[nodiscard]] std::expected<LogFile, Error> openDayLog(const std::filesystem::path& dataFolder,
                                                       const LocalDateTime& day);

}  // namespace quorvane
