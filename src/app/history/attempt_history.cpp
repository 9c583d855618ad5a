/*
 * Keeps attempts as JSON lines in one file per day and reads them back. A record goes through
 * toJson and toHistoryLine into an append; reading splits the text at line breaks, parses each
 * line and drops those that give no complete record. The file names serve as the index: days and
 * removeOlderThan find their files by turning names back into dates. A mutex keeps append and
 * removeOlderThan apart, while readDay and days take no lock. The CSV export works on records
 * already in memory.
 */
#include "app/history/attempt_history.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/paths.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

// Succeeds only when the whole text is one number, so "1x" and an empty text fail. from_chars
// accepts a leading minus, so a caller that needs digits alone must check for that itself.
bool readInt(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Refuses days the calendar lacks, such as 30 February, or 29 February outside a leap year.
bool validDate(const LocalDateTime& t) {
    return std::chrono::year_month_day{std::chrono::year{t.year},
                                       std::chrono::month{static_cast<unsigned>(t.month)},
                                       std::chrono::day{static_cast<unsigned>(t.day)}}
        .ok();
}

// The length and the separators are tested first, which keeps the substr calls inside the text. In
// "2024-02-30T10:00:00" all six fields read as numbers, and validDate then refuses the day.
std::optional<LocalDateTime> parseIsoTime(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS"
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    LocalDateTime t;
    if (!readInt(text.substr(0, 4), t.year) || !readInt(text.substr(5, 2), t.month) ||
        !readInt(text.substr(8, 2), t.day) || !readInt(text.substr(11, 2), t.hour) ||
        !readInt(text.substr(14, 2), t.minute) || !readInt(text.substr(17, 2), t.second)) {
        return std::nullopt;
    }
    if (!validDate(t) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

// All ten keys must be present with the right type, or the line gives no record; further keys are
// ignored. A discarded parse result is not an object, so it ends at the first check.
std::optional<AttemptRecord> recordOf(const json& line) {
    if (!line.is_object()) {
        return std::nullopt;
    }
    // Returns a pointer into the parsed line, so the strings are copied only once the record is
    // known to be complete.
    const auto text = [&](const char* key) -> const std::string* {
        const auto it = line.find(key);
        return it != line.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto it = line.find(key);
        return it != line.end() && it->is_number() ? std::optional(it->get<double>())
                                                   : std::nullopt;
    };
    // Takes JSON integers only, while number also takes fractions: a durationSec of 12 is
    // accepted, but a rings of 2.0 drops the line.
    const auto whole = [&](const char* key) -> std::optional<std::int64_t> {
        const auto it = line.find(key);
        return it != line.end() && it->is_number_integer() ? std::optional(it->get<std::int64_t>())
                                                           : std::nullopt;
    };
    const std::string* time = text("time");
    const std::string* dialled = text("number");
    const std::string* outcome = text("outcome");
    const std::string* reason = text("reason");
    const std::string* series = text("series");
    const auto attempt = whole("attempt");
    const auto rings = whole("rings");
    const auto duration = number("durationSec");
    const auto voice = number("voiceSec");
    const auto score = number("fpScore");
    if (!time || !dialled || !outcome || !reason || !series || !attempt || !rings || !duration ||
        !voice || !score) {
        return std::nullopt;
    }
    // Only the record's own time is checked for its form; series may be any string.
    const auto at = parseIsoTime(*time);
    if (!at) {
        return std::nullopt;
    }
    // The values follow the member order of AttemptRecord. Several neighbours share a type, so
    // swapping two of them would still compile.
    return AttemptRecord{*at,       *dialled, *attempt, *outcome, *reason,
                         *duration, *rings,   *voice,   *score,   *series};
}

// The last byte of `file`, or none when it is empty or cannot be read.
std::optional<char> lastByte(const std::filesystem::path& file) {
    // Opening at the end makes tellg the file's size; at 0 there is no byte to step back to.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) {
        return std::nullopt;
    }
    in.seekg(-1, std::ios::end);
    char c = 0;
    return in.get(c) ? std::optional(c) : std::nullopt;
}

}  // namespace

// With a four-digit year the padding gives exactly 19 characters, the length parseIsoTime demands
// and historyDayText cuts to its first 10.
std::string historyTime(const LocalDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::optional<LocalDateTime> parseHistoryDay(std::string_view text) {
    if (text.size() != 10) {
        return std::nullopt;
    }
    // Midnight brings the 10 characters to the 19 that parseIsoTime expects, so its calendar check
    // covers plain days too.
    const auto at = parseIsoTime(std::string(text) + "T00:00:00");
    return at;
}

std::string historyDayText(const LocalDateTime& day) {
    return historyTime(day).substr(0, 10);
}

nlohmann::ordered_json toJson(const AttemptRecord& r) {
    return nlohmann::ordered_json{
        {"time", historyTime(r.time)},
        {"number", r.number},
        {"attempt", r.attempt},
        {"outcome", r.outcome},
        {"reason", r.reason},
        {"durationSec", r.durationSec},
        {"rings", r.rings},
        {"voiceSec", r.voiceSec},
        {"fpScore", r.fpScore},
        {"series", r.series},
    };
}

// Japanese text is written as UTF-8, not as escapes. A line break inside a reason is escaped, so a
// record cannot spread over two lines.
std::string toHistoryLine(const AttemptRecord& r) {
    // Invalid UTF-8 in a reason must not throw away the record.
    return toJson(r).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<AttemptRecord> parseHistory(std::string_view text) {
    std::vector<AttemptRecord> records;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            break;  // a line without its break was cut short while it was written
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // A blank or broken line becomes a discarded value that recordOf refuses, and reading goes
        // on with the next one. A carriage return left by an editor is whitespace to the parser
        // and does no harm.
        const json parsed = json::parse(line, nullptr, false);
        if (auto record = recordOf(parsed)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

// An unknown code comes back as the caller's own view, so the result may live no longer than the
// text passed in.
std::string_view outcomeLabel(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> labels[] = {
        {"busy", "話中"},
        {"announcement", "アナウンス"},
        {"longtone", "連続音"},
        {"noprogress", "無反応"},
        {"ringtimeout", "呼出タイムアウト"},
        {"ended", "通話終了"},
        {"answered", "応答"},
        {"stopped", "停止"},
        {"dialfailed", "発信失敗"},
    };
    for (const auto& [known, label] : labels) {
        if (code == known) {
            return label;
        }
    }
    return code;
}

namespace {

// The cell is quoted and inner quotes are doubled, so commas and line breaks stay inside it: =A"1
// becomes "'=A""1".
std::string csvText(std::string_view text) {
    std::string cell = "\"";
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
        cell += '\'';
    }
    for (const char c : text) {
        cell += c;
        if (c == '"') {
            cell += '"';
        }
    }
    return cell + '"';
}

std::string csvNumber(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string historyCsv(const std::vector<AttemptRecord>& records) {
    std::string csv = "\xEF\xBB\xBF";
    csv +=
        "時刻,番号,回,結果,理由,長さ（秒）,呼出音,音声（秒）,登録音声との一致,リダイアル開始\r\n";
    // "YYYY-MM-DD HH:MM:SS", as spreadsheet programs read a date and time.
    const auto spaced = [](std::string time) {
        // The shape is tested because series can be any string; text of another form passes
        // through unchanged.
        if (time.size() == 19 && time[10] == 'T') {
            time[10] = ' ';
        }
        return time;
    };
    for (const AttemptRecord& r : records) {
        // The cells must keep the order of the header row above. Numbers stay unquoted, so that
        // spreadsheets read them as numbers.
        csv += csvText(spaced(historyTime(r.time))) + ',' + csvText(r.number) + ',' +
               std::to_string(r.attempt) + ',' + csvText(outcomeLabel(r.outcome)) + ',' +
               csvText(r.reason) + ',' + csvNumber(r.durationSec, 1) + ',' +
               std::to_string(r.rings) + ',' + csvNumber(r.voiceSec, 1) + ',' +
               csvNumber(r.fpScore, 2) + ',' + csvText(spaced(r.series)) + "\r\n";
    }
    return csv;
}

// 5 March 2024 gives "20240305.jsonl", the 14 characters that historyFileDay requires.
std::string historyFileName(const LocalDateTime& day) {
    char name[24];
    std::snprintf(name, sizeof name, "%04d%02d%02d.jsonl", day.year, day.month, day.day);
    return name;
}

std::optional<LocalDateTime> historyFileDay(std::string_view name) {
    if (name.size() != 14 || !name.ends_with(".jsonl")) {
        return std::nullopt;
    }
    LocalDateTime day;
    // The digit test is needed because readInt accepts a minus: in "2024-105.jsonl" the month
    // would read as -1.
    if (!std::ranges::all_of(name.substr(0, 8), [](char c) { return c >= '0' && c <= '9'; }) ||
        !readInt(name.substr(0, 4), day.year) || !readInt(name.substr(4, 2), day.month) ||
        !readInt(name.substr(6, 2), day.day) || !validDate(day)) {
        return std::nullopt;
    }
    return day;
}

AttemptHistory::AttemptHistory(std::filesystem::path dataFolder)
    : folder_(std::move(dataFolder) / "history") {}

std::expected<void, Error> AttemptHistory::append(const AttemptRecord& record) {
    // The lock covers both the look at the last byte and the write, so no other append through
    // this object comes between them.
    std::lock_guard lock(mu_);
    std::error_code error;
    // An existing folder is not an error here, so this can run on each append.
    std::filesystem::create_directories(folder_, error);
    if (error) {
        return std::unexpected(
            Error{"履歴フォルダー「" + pathToUtf8(folder_) + "」を作れませんでした。"});
    }
    // The file follows the time the attempt ended, so one that runs past midnight belongs to the
    // new day.
    const std::filesystem::path file = folder_ / pathFromUtf8(historyFileName(record.time));
    // A line torn by an earlier crash is ended first, so that this record stays a line of its own.
    std::string text = lastByte(file).value_or('\n') == '\n' ? "" : "\n";
    text += toHistoryLine(record);
    text += '\n';
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the check brings a failed write, such as on a full disk, into the stream's
    // state while it can still be reported.
    out.flush();
    if (!out) {
        return std::unexpected(
            Error{"履歴ファイル「" + pathToUtf8(file) + "」に書き込めませんでした。"});
    }
    return {};
}

std::vector<AttemptRecord> AttemptHistory::readDay(const LocalDateTime& day) const {
    std::ifstream in(folder_ / pathFromUtf8(historyFileName(day)), std::ios::binary);
    // A file that cannot be opened looks the same to the caller as a day without attempts.
    if (!in) {
        return {};
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseHistory(text);
}

std::vector<LocalDateTime> AttemptHistory::days() const {
    std::vector<LocalDateTime> found;
    std::error_code error;
    // With the error code, a missing folder gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (const auto day = historyFileDay(pathToUtf8(entry.path().filename()));
            day && entry.is_regular_file(error)) {
            found.push_back(*day);
        }
    }
    // Directory iteration has no defined order, so newest first has to be made here.
    std::ranges::sort(found, std::greater{}, [](const LocalDateTime& d) { return dayOf(d); });
    return found;
}

int AttemptHistory::removeOlderThan(const LocalDateTime& today, int keepDays) {
    std::lock_guard lock(mu_);
    // The limit day itself is kept: for 10 March and a keepDays of 3 it is 7 March, and 6 March is
    // the first day to go.
    const auto oldestKept = dayOf(today) - std::chrono::days(keepDays);
    int removed = 0;
    // days takes no lock, which is what allows this call while mu_ is held; locking the same mutex
    // there would deadlock.
    for (const LocalDateTime& day : days()) {
        std::error_code error;
        // A file that cannot be removed is not counted, and the loop goes on with the next.
        if (dayOf(day) < oldestKept &&
            std::filesystem::remove(folder_ / pathFromUtf8(historyFileName(day)), error)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace quorvane
