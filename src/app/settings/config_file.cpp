#include "app/settings/config_file.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/settings/config_codec.hpp"
#include "app/settings/config_ranges.hpp"
#include "platform/durable_file.hpp"

namespace quorvane {
namespace {

constexpr int kFileIndent = 2;

std::string quoted(const std::filesystem::path& path) {
    return "「" + pathToUtf8(path) + "」";
}

std::string reason(const std::error_code& error) {
    return "（" + error.message() + "）";
}

std::filesystem::path withSuffix(const std::filesystem::path& file, std::string_view suffix) {
    std::filesystem::path result = file;
    result += pathFromUtf8(suffix);
    return result;
}

}  // namespace

std::filesystem::path dataDir(const Paths& paths) {
    std::filesystem::path base = pathFromUtf8(paths.environment("APPDATA"));
    if (base.empty()) {
        base = paths.userConfigDir();
    }
    std::filesystem::path folder = base / "Quorvane";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::filesystem::path configPath(const Paths& paths) {
    return dataDir(paths) / "config.json";
}

LoadedConfig loadConfigFile(const std::filesystem::path& file) {
    LoadedConfig loaded;
    AppConfig& config = loaded.config;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.bad()) {
            // A record without a version is from before versions were written.
            config.ConfigVersion = 0;
            loaded.unparsable = !decodeConfig(text, config);
        }
    }
    // A hand-edited value out of its range is told once, as it is read; normalize would repair it
    // silently.
    for (const RangeRepair& repair : keepInRange(config)) {
        loaded.repairNotes.push_back(describeLoadRepair(repair));
    }
    config.normalize();
    return loaded;
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return replaceFileDurably(from, to);
}

std::expected<void, Error> saveConfigFile(const AppConfig& config,
                                          const std::filesystem::path& file,
                                          const ReplaceFile& replace) {
    std::expected<std::string, Error> text = encodeConfig(config, kFileIndent);
    if (!text) {
        return std::unexpected(text.error());
    }
    // The folder may have been removed while the program runs (by the user, by a clean-up
    // tool): every save makes it again, so that the session's changes are not lost with it.
    std::error_code folderError;
    std::filesystem::create_directories(file.parent_path(), folderError);
    const std::filesystem::path temporary = withSuffix(file, ".tmp");
    // On the disk before the rename: otherwise a power cut soon after a save could leave the
    // renamed file empty, and every announcement and point with it.
    if (const std::error_code error = writeFileDurably(temporary, *text)) {
        return std::unexpected(Error{"一時ファイル" + quoted(temporary) + "を書き込めませんでした" +
                                     reason(error) + "。"});
    }
    if (const std::error_code error = replace(temporary, file)) {
        return std::unexpected(Error{"設定ファイル" + quoted(file) + "を置き換えられませんでした" +
                                     reason(error) + "。"});
    }
    return {};
}

std::expected<std::optional<std::filesystem::path>, Error> keepBrokenConfig(
    const std::filesystem::path& file, const LocalDateTime& now) {
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, ".broken-%04d%02d%02d-%02d%02d%02d", now.year, now.month,
                  now.day, now.hour, now.minute, now.second);
    std::error_code error;
    if (!std::filesystem::exists(file, error) && !error) {
        return std::nullopt;
    }
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string suffix = stamp;
        if (attempt > 1) {
            suffix += '-';
            suffix += std::to_string(attempt);
        }
        const std::filesystem::path copy = withSuffix(file, suffix);
        if (std::filesystem::copy_file(file, copy, std::filesystem::copy_options::none, error)) {
            return copy;
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    return std::unexpected(Error{"読み込めなかった設定ファイル" + quoted(file) +
                                 "の控えを作れなかったため、上書きしませんでした" + reason(error) +
                                 "。"});
}

}  // namespace quorvane
