#pragma once

// The application room: the application object (here), which holds the live settings, the log
// (log.hpp), the attempt history and the way to the page. It uses settings, history and util.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application/log.hpp"
#include "app/history/attempt_history.hpp"
#include "app/settings/config.hpp"
#include "app/settings/config_file.hpp"
#include "platform/local_clock.hpp"
#include "platform/page_scripts.hpp"

namespace quorvane {

// The application object: the live settings, the log and the way to the page. One per process,
// alive until exit. The components (audio monitor, engine, helper client, window) are attached
// by start-up as they are built; the services below work without them.
class App {
  public:
    // `loaded` is what loadConfigFile read from `configFile`; changes are saved there. The clock
    // stamps log lines and names the copy kept of an unreadable settings file.
    App(LoadedConfig loaded, std::filesystem::path configFile,
        const LocalClock& clock = systemLocalClock());

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // A full copy of the live settings.
    [[nodiscard]] AppConfig Config() const;

    // Runs `change` on the live settings under the lock, then saves a copy of the result. The
    // change stays in memory when the save fails; the failure is logged. `change` must not call
    // back into App.
    void updateConfig(const std::function<void(AppConfig&)>& change);

    // Stores "HH:MM:SS  message" in memory (the newest 500 lines), appends it with the date to
    // the log file when one is open, then sends it to the page. Callable from any thread.
    void log(std::string_view message);

    // A short notice on the page; not logged.
    void toast(std::string_view message);

    // Queues a script for the page; does nothing while there is no page. Never waits.
    void eval(std::string script);

    // Sends the whole settings record to the page.
    void pushConfig();

    // The in-memory log, oldest first.
    [[nodiscard]] std::vector<std::string> logLines() const;

    // The page of the main window once it exists; nullptr when it is gone.
    void setPage(std::shared_ptr<PageScriptSink> page);

    // The day's log file; nullopt closes it.
    void setLogFile(std::optional<LogFile> file);

    // Logs, once, the values of the settings file that were out of their range when it was read.
    // Start-up calls it when the log file is open, so that the lines reach the file too.
    void logLoadRepairs();

    // Writes `text` as it is into the log file only (not into memory or the page).
    void writeToLogFile(std::string_view text);

    // Where attempts are recorded; nullptr records nothing.
    void setHistory(std::shared_ptr<AttemptHistory> history);
    [[nodiscard]] std::shared_ptr<AttemptHistory> history() const;
    // Appends `record` to the history when there is one. A failure is logged once, until an
    // append succeeds again.
    void recordAttempt(const AttemptRecord& record);

    // Single-run flags: a point recording and the Phone Link preparation each run at most once at
    // a time. tryBegin… sets the flag and returns true unless it was already set.
    [[nodiscard]] bool tryBeginBusyOp();
    void endBusyOp();
    [[nodiscard]] bool tryBeginPLPreparing();
    void endPLPreparing();

    [[nodiscard]] const LocalClock& clock() const { return clock_; }

  private:
    void queueScript(std::string script);

    mutable std::mutex mu_;
    AppConfig cfg_;
    std::uint64_t cfgChanges_ = 0;  // counts changes, so that an older copy is never saved last
    LogLines logs_;
    std::optional<LogFile> logF_;
    std::shared_ptr<AttemptHistory> history_;
    bool historyFailing_ = false;
    bool busyOp_ = false;
    bool plPreparing_ = false;

    // Saves run one at a time, outside mu_, and only when no newer copy was saved before.
    std::mutex saveMu_;
    std::uint64_t savedChange_ = 0;
    bool keepBeforeSave_ = false;
    std::vector<std::string> loadRepairs_;
    const std::filesystem::path configFile_;

    // Guards page_ and keeps scripts in the order their lines entered the log.
    std::mutex pageMu_;
    std::shared_ptr<PageScriptSink> page_;

    const LocalClock& clock_;
};

// Opens the attempt history of `dataFolder` for `app`, first removing the days older than the
// settings keep (HistoryDays).
void openAttemptHistory(App& app, const std::filesystem::path& dataFolder);

// A value as the JSON text of a page-script argument; empty when it cannot be encoded.
[[nodiscard]] std::string jsArg(std::string_view text);
[[nodiscard]] inline std::string jsArg(const std::string& text) {
    return jsArg(std::string_view(text));
}
[[nodiscard]] inline std::string jsArg(const char* text) {
    return jsArg(std::string_view(text));
}
[[nodiscard]] std::string jsArg(const AppConfig& config);
[[nodiscard]] std::string jsArg(const nlohmann::ordered_json& value);

}  // namespace quorvane
