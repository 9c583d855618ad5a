/*
 * Turns local times and messages into log text, keeps the newest lines in memory and appends text
 * to a file. The formatters take the time as an argument and read no clock. openDayLog creates the
 * folder first, because opening a file does not create missing folders, then passes the name from
 * logFileName to LogFile::open. Nothing here takes a lock, so callers that share a LogLines or
 * LogFile must serialise their calls.
 */
#include "app/application/log.hpp"

#include <cstdio>
#include <system_error>

#include "platform/paths.hpp"

namespace quorvane {

std::string formatLogLine(const LocalDateTime& at, std::string_view message) {
    char time[64];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d  ", at.hour, at.minute, at.second);
    return time + std::string(message);
}

std::string formatLogFileLine(const LocalDateTime& at, std::string_view line) {
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d ", at.year, at.month, at.day);
    std::string text = date;
    text += line;
    text += '\n';
    return text;
}

std::string formatLocalDateTime(const LocalDateTime& at) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", at.year, at.month, at.day,
                  at.hour, at.minute, at.second);
    return text;
}

std::string logFileName(const LocalDateTime& day) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d.log", day.year, day.month, day.day);
    return name;
}

void LogLines::append(std::string line) {
    lines_.push_back(std::move(line));
    // At the default capacity the 501st line drops the oldest one; with a capacity of 0 nothing is
    // kept.
    while (lines_.size() > capacity_) {
        lines_.pop_front();
    }
}

std::vector<std::string> LogLines::lines() const {
    return {lines_.begin(), lines_.end()};
}

std::expected<LogFile, Error> LogFile::open(const std::filesystem::path& file) {
    // Append mode keeps what earlier runs of the same day wrote; binary mode stops Windows from
    // turning "\n" into "\r\n".
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) {
        return std::unexpected(
            Error{"ログファイル「" + pathToUtf8(file) + "」を開けませんでした。"});
    }
    return LogFile(std::move(out));
}

bool LogFile::write(std::string_view text) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
    const bool ok = out_.good();
    // Stream error flags stick, so without this one failed write would make every later one fail
    // too. The result is read before, as clearing erases it.
    out_.clear();
    return ok;
}

std::expected<LogFile, Error> openDayLog(const std::filesystem::path& dataFolder,
                                         const LocalDateTime& day) {
    const std::filesystem::path folder = dataFolder / "logs";
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(
            Error{"ログフォルダー「" + pathToUtf8(folder) + "」を作れませんでした。"});
    }
    return LogFile::open(folder / pathFromUtf8(logFileName(day)));
}

}  // namespace quorvane
