#pragma once

// The history room: one JSON line per attempt in "history/YYYYMMDD.jsonl" of the data folder,
// read back by day, and the removal of old days. It uses no other room.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "platform/local_clock.hpp"

namespace quorvane {

// What one attempt came to. `outcome` is a stable code ("busy", "announcement", "longtone",
// "noprogress", "ringtimeout", "ended", "answered", "stopped", "dialfailed"); `reason` is the
// detail the log line gave, in Japanese.
struct AttemptRecord {
    LocalDateTime time;  // when the attempt ended
    std::string number;  // the digits dialled
    std::int64_t attempt = 0;
    std::string outcome;
    std::string reason;
    double durationSec = 0;  // from the dial to the end of the attempt
    std::int64_t rings = 0;
    double voiceSec = 0;
    double fpScore = 0;  // the best match with a registered announcement, 0 when none
    std::string series;  // the start of its series, "YYYY-MM-DDTHH:MM:SS"

    friend bool operator==(const AttemptRecord&, const AttemptRecord&) = default;
};

// "YYYY-MM-DDTHH:MM:SS", the form of a record's times.
[[nodiscard]] std::string historyTime(const LocalDateTime& t);

// "YYYY-MM-DD" read as a day (the time of day zero), or none.
[[nodiscard]] std::optional<LocalDateTime> parseHistoryDay(std::string_view text);
// "YYYY-MM-DD".
[[nodiscard]] std::string historyDayText(const LocalDateTime& day);

// Keys "time", "number", "attempt", "outcome", "reason", "durationSec", "rings", "voiceSec",
// "fpScore", "series", in that order.
[[nodiscard]] nlohmann::ordered_json toJson(const AttemptRecord& record);

// toJson as one line of text without its line break.
[[nodiscard]] std::string toHistoryLine(const AttemptRecord& record);

// The records of a history file's text in order. Lines that are not whole records (a last line
// torn by a crash or a power loss, a line edited by hand) are skipped.
[[nodiscard]] std::vector<AttemptRecord> parseHistory(std::string_view text);

// The records as CSV for spreadsheet programs: UTF-8 with a byte-order mark (without it they read
// the Japanese as the system's code page), CRLF line ends, a Japanese header row, every text
// field quoted. A cell that a spreadsheet would take for a formula (beginning with "=", "+",
// "-" or "@") starts with an apostrophe, so a number like "+81…" stays text.
[[nodiscard]] std::string historyCsv(const std::vector<AttemptRecord>& records);

// The Japanese label of an outcome code ("busy" → "話中"); an unknown code as it is.
[[nodiscard]] std::string_view outcomeLabel(std::string_view code);

// "YYYYMMDD.jsonl".
[[nodiscard]] std::string historyFileName(const LocalDateTime& day);

// The day a history file holds, or none for any other name.
[[nodiscard]] std::optional<LocalDateTime> historyFileDay(std::string_view fileName);

// The history folder of a data folder. Appends are serialised; each record reaches the file as
// one write of a whole line, so a killed process leaves whole lines behind.
class AttemptHistory {
  public:
    explicit AttemptHistory(std::filesystem::path dataFolder);

    // Appends `record` to the file of its day, creating the folder when it is missing.
    [[nodiscard]] std::expected<void, Error> append(const AttemptRecord& record);

    // The records of `day`, oldest first; none when the day has no file.
    [[nodiscard]] std::vector<AttemptRecord> readDay(const LocalDateTime& day) const;

    // The days that have a file, newest first.
    [[nodiscard]] std::vector<LocalDateTime> days() const;

    // Removes the files of days more than `keepDays` before `today`; how many it removed.
    int removeOlderThan(const LocalDateTime& today, int keepDays);

    [[nodiscard]] std::filesystem::path folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::mutex mu_;
};

}  // namespace quorvane
