/*
 * Holds the live settings, log, attempt history and page link for the rest of the program, and
 * lets several threads use them. Settings changes are made in memory under mu_, then written to
 * the file under saveMu_; log lines go to memory, the log file and the page in one order. pageMu_
 * guards the page link. Where two locks are held together, mu_ is taken before pageMu_, and new
 * code must keep that order.
 */
#include "app/application/app.hpp"

#include <utility>

#include "app/settings/config_codec.hpp"
#include "app/settings/json_text.hpp"

namespace quorvane {

App::App(LoadedConfig loaded, std::filesystem::path configFile, const LocalClock& clock)
    : cfg_(std::move(loaded.config)),
      keepBeforeSave_(loaded.unparsable),
      loadRepairs_(std::move(loaded.repairNotes)),
      configFile_(std::move(configFile)),
      clock_(clock) {}

AppConfig App::Config() const {
    std::lock_guard lock(mu_);
    return cfg_;
}

// The change runs with mu_ held, so it must not call Config(), log() or anything else here that
// locks mu_ again.
void App::updateConfig(const std::function<void(AppConfig&)>& change) {
    AppConfig copy;
    std::uint64_t changeNumber = 0;
    {
        std::lock_guard lock(mu_);
        change(cfg_);
        copy = cfg_;
        // Numbers the copies so that a slow writer cannot overwrite a newer record. If changes 1
        // and 2 are made and 2 gets saveMu_ first, savedChange_ becomes 2 and change 1 returns
        // without writing.
        changeNumber = ++cfgChanges_;
    }
    std::optional<std::string> keptNote;
    std::optional<std::string> failure;
    {
        std::lock_guard saving(saveMu_);
        if (changeNumber <= savedChange_) {
            return;  // a newer record is already in the file
        }
        savedChange_ = changeNumber;
        if (keepBeforeSave_) {
            // The file could not be read at start: replacing it would lose what is left of the
            // user's presets, points and announcements.
            auto kept = keepBrokenConfig(configFile_, clock_.now());
            if (!kept) {
                // The save is skipped and keepBeforeSave_ stays set, so the next change tries
                // again to keep the old file before replacing it.
                failure = kept.error().message;
            } else {
                keepBeforeSave_ = false;
                if (*kept) {
                    keptNote = "設定ファイルを読み込めなかったため、元のファイルを " +
                               pathToUtf8(**kept) + " に保存しました";
                }
            }
        }
        if (!failure) {
            if (auto saved = saveConfigFile(copy, configFile_); !saved) {
                failure = saved.error().message;
            }
        }
    }
    // Both messages wait until saveMu_ is released, so log() never takes its locks inside it.
    if (keptNote) {
        log(*keptNote);
    }
    if (failure) {
        log("設定の保存に失敗: " + *failure);
    }
}

void App::log(std::string_view message) {
    const LocalDateTime now = clock_.now();
    const std::string line = formatLogLine(now, message);
    std::unique_lock lock(mu_);
    logs_.append(line);
    if (logF_) {
        logF_->write(formatLogFileLine(now, line));  // a write error is ignored
    }
    // Taking the page lock before releasing mu_ keeps the page's order equal to the log's.
    std::unique_lock page(pageMu_);
    lock.unlock();
    if (page_) {
        page_->queueScript("window.addLog && addLog(" + jsArg(line) + ")");
    }
}

void App::toast(std::string_view message) {
    eval("window.toast && toast(" + jsArg(message) + ")");
}

void App::eval(std::string script) {
    queueScript(std::move(script));
}

void App::queueScript(std::string script) {
    std::lock_guard page(pageMu_);
    // With no page set the script is dropped, not held for a later page.
    if (page_) {
        page_->queueScript(std::move(script));
    }
}

void App::pushConfig() {
    eval("window.onConfig && onConfig(" + jsArg(Config()) + ")");
}

std::vector<std::string> App::logLines() const {
    std::lock_guard lock(mu_);
    return logs_.lines();
}

void App::setPage(std::shared_ptr<PageScriptSink> page) {
    std::lock_guard lock(pageMu_);
    page_ = std::move(page);
}

void App::logLoadRepairs() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mu_);
        // The swap empties the member, so a second call logs nothing, and log() can lock mu_
        // itself afterwards.
        lines.swap(loadRepairs_);
    }
    for (const std::string& line : lines) {
        log(line);
    }
}

void App::setLogFile(std::optional<LogFile> file) {
    std::lock_guard lock(mu_);
    logF_ = std::move(file);
}

void App::setHistory(std::shared_ptr<AttemptHistory> history) {
    std::lock_guard lock(mu_);
    history_ = std::move(history);
}

std::shared_ptr<AttemptHistory> App::history() const {
    std::lock_guard lock(mu_);
    return history_;
}

void App::recordAttempt(const AttemptRecord& record) {
    std::shared_ptr<AttemptHistory> history;
    {
        std::lock_guard lock(mu_);
        // The shared pointer keeps this history alive while append runs without mu_, even if
        // setHistory replaces it meanwhile.
        history = history_;
    }
    if (!history) {
        return;
    }
    const auto appended = history->append(record);
    bool tell = false;
    {
        std::lock_guard lock(mu_);
        // Only the first failure of a run is reported: fail, fail, success, fail logs the first
        // and the fourth.
        tell = !appended && !historyFailing_;
        historyFailing_ = !appended;
    }
    if (tell) {
        log("注意: 発信履歴を記録できません: " + appended.error().message);
    }
}

void openAttemptHistory(App& app, const std::filesystem::path& dataFolder) {
    auto history = std::make_shared<AttemptHistory>(dataFolder);
    const auto keep = static_cast<int>(app.Config().HistoryDays);
    // Old days are removed before the history is handed to the app, so recordAttempt cannot append
    // to it during the removal.
    if (const int removed = history->removeOlderThan(app.clock().now(), keep); removed > 0) {
        app.log("古い発信履歴を削除しました（" + std::to_string(removed) + " 日分、" +
                std::to_string(keep) + " 日より前）");
    }
    app.setHistory(std::move(history));
}

void App::writeToLogFile(std::string_view text) {
    std::lock_guard lock(mu_);
    if (logF_) {
        logF_->write(text);
    }
}

bool App::tryBeginBusyOp() {
    std::lock_guard lock(mu_);
    // The exchange returns the old flag, so only the caller that turned it from false to true gets
    // true; that caller must call endBusyOp().
    return !std::exchange(busyOp_, true);
}

void App::endBusyOp() {
    std::lock_guard lock(mu_);
    busyOp_ = false;
}

bool App::tryBeginPLPreparing() {
    std::lock_guard lock(mu_);
    return !std::exchange(plPreparing_, true);
}

void App::endPLPreparing() {
    std::lock_guard lock(mu_);
    plPreparing_ = false;
}

std::string jsArg(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string jsArg(const AppConfig& config) {
    // Settings that cannot be encoded give empty text, which makes pushConfig call onConfig
    // without an argument.
    return encodeConfig(config, 0).value_or("");
}

std::string jsArg(const nlohmann::ordered_json& value) {
    JsonWriter out;
    out.value(value);
    return out.failed() ? std::string() : out.take();
}

}  // namespace quorvane
