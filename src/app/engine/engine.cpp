/*
 * Runs the life cycle of a redial series: Start checks the settings and gives the series a thread
 * of its own, a stop signals that thread, and finished threads are joined later. The state shown
 * to the user is shared under mu. The current series is recognised by its stop signal in stopCh,
 * because the thread of a stopped series may still be winding down while the next one runs.
 * Stopping therefore does not wait; Start, wait and the destructor do the joining.
 */
#include "app/engine/engine.hpp"

#include <utility>
#include <vector>

#include "app/settings/dial_uri.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr auto kStateTimeout = 20s;

std::string_view methodLabel(std::string_view method) {
    if (method == "auto") {
        return "自動（最小化）";
    }
    if (method == "click") {
        return "記録方式";
    }
    if (method == "uri") {
        return "tel: リンク";
    }
    return "";
}

bool recorded(const ScreenPoint& point) {
    return point.Set || point.UseUIA;
}

// "リダイアル開始: …" names one number as it is dialled, several as the user wrote them.
std::string startLine(const std::vector<DialNumber>& numbers, std::string_view method) {
    if (numbers.size() == 1) {
        return "リダイアル開始: " + numbers.front().digits + "（発信方式: " + std::string(method) +
               "）";
    }
    std::string list;
    // The separator goes in front of every entry but the first, so two numbers shown as A and B
    // give "A、B".
    for (const DialNumber& n : numbers) {
        list += (list.empty() ? "" : "、") + n.shown;
    }
    return "リダイアル開始: " + list + "（" + std::to_string(numbers.size()) +
           " 件を順に、発信方式: " + std::string(method) + "）";
}

std::unexpected<Error> refuse(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace

nlohmann::ordered_json toJson(const engineState& state) {
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [label, count] : state.Counts) {
        counts[label] = count;
    }
    nlohmann::ordered_json json{
        {"running", state.Running}, {"phase", state.Phase},         {"reason", state.Reason},
        {"attempt", state.Attempt}, {"number", state.Number},       {"numbers", state.Numbers},
        {"elapsed", state.Elapsed}, {"connected", state.Connected}, {"counts", std::move(counts)},
        {"hasLast", state.HasLast},
    };
    json["scheduledAt"] = state.ScheduledAt;
    return json;
}

Engine::Engine(App& owner, AudioMonitor& monitor, HelperCalls& helperClient,
               CallActions& callActions, std::shared_ptr<Clock> engineClock)
    : app(owner),
      audio(monitor),
      helper(helperClient),
      actions(callActions),
      clock(std::move(engineClock)) {}

Engine::~Engine() {
    // The tasks are joined without mu, since a thread needs it to mark itself done and joining
    // under the lock would deadlock. Moving a std::list keeps its elements in place, so the
    // reference each thread holds to its own task stays valid.
    std::list<Task> all;
    {
        std::lock_guard lock(mu);
        running = false;
        for (auto& task : tasks) {
            task.stop->fire();
        }
        all = std::move(tasks);
    }
    for (auto& task : all) {
        task.thread.join();
    }
}

engineState Engine::State() const {
    const auto now = clock->now();
    std::lock_guard lock(mu);
    engineState state;
    state.Running = running;
    state.Phase = phase;
    state.Reason = reason;
    state.Attempt = attempt;
    state.Number = number;
    state.Numbers = numberCount;
    // Elapsed time is given only while a series runs; the attempt, number and counts of the last
    // series stay readable until the next Start resets them.
    if (running) {
        state.Elapsed = std::chrono::duration<double>(now - startedAt).count();
    }
    state.Connected = connected;
    state.Counts = counts;
    state.HasLast = lastSnap != nullptr;
    return state;
}

// Writes whichever series is current. A superseded series calling this would overwrite its
// successor's phase; setSeriesPhase guards against that.
void Engine::setPhase(std::string_view newPhase, std::string_view newReason) {
    std::lock_guard lock(mu);
    phase = newPhase;
    reason = newReason;
}

std::shared_ptr<const detect::Snapshot> Engine::lastSnapshot() const {
    std::lock_guard lock(mu);
    return lastSnap;
}

bool Engine::sleep(const StopSignal& stop, std::chrono::nanoseconds duration) {
    return clock->sleep(duration, &stop);
}

void Engine::Stop(std::string_view stopReason) {
    stopSeries(nullptr, stopReason);
}

// A null own stops whatever series is current; otherwise the stop applies only if own still
// belongs to it, so a late thread cannot end its successor. The first stop wins: a second one
// finds running false and changes neither the reason nor the log.
void Engine::stopSeries(const StopSignal* own, std::string_view stopReason) {
    {
        std::lock_guard lock(mu);
        if (!running || (own != nullptr && stopCh.get() != own)) {
            return;
        }
        stopCh->fire();
        running = false;
        // Set with the stop itself: a series started right after must not find its first
        // phase overwritten by this one.
        phase = kPhaseStopped;
        reason = stopReason;
    }
    app.log("停止しました: " + std::string(stopReason));
}

// Checks everything against one copy of the settings before changing any state, so a refusal
// leaves a running or finished series as it was. The checks come before the test for a running
// series, so even then a refusal is possible; if they pass, the call succeeds without starting
// another. It can block on the helper for up to kStateTimeout.
std::expected<void, Error> Engine::Start() {
    const AppConfig cfg = app.Config();
    auto numbers = splitNumbers(cfg.Number);
    if (!numbers) {
        return refuse(std::move(numbers.error()));
    }
    if (cfg.DialMethod == "auto") {
        auto state = helper.Call({{"cmd", "pl_state"}}, kStateTimeout);
        if (!state) {
            return refuse("UI オートメーションが使えません: " + state.error().message);
        }
        if (!state->Main) {
            return refuse(
                "スマートフォン連携が起動していません。起動してスマートフォンを接続してください");
        }
    }
    if (cfg.DialMethod == "click" && !recorded(cfg.NumberPos)) {
        return refuse("「番号入力欄」を記録してください（設定タブ）");
    }
    if (cfg.DialMethod == "uri") {
        // Tries every number now: if the third of three gives no valid link, the series is refused
        // before the first is dialled.
        for (const DialNumber& n : *numbers) {
            if (auto link = telephoneUri(cfg.URITemplate, n.digits); !link) {
                return refuse(std::move(link.error().message));
            }
        }
    }
    // "both" sets both flags, so it needs the recorded button as well as the key.
    const bool press = cfg.HangupMethod == "click" || cfg.HangupMethod == "both";
    const bool key = cfg.HangupMethod == "key" || cfg.HangupMethod == "both";
    if (press && !recorded(cfg.HangupPos)) {
        return refuse("「切断ボタン」を記録してください（設定タブ）");
    }
    if (key && isBlank(cfg.HangupKey)) {
        return refuse("切断キーを入力してください");
    }
    if (const AudioInfo info = audio.Info(); !info.ok) {
        return refuse("音声を取得できません: " +
                      (info.err.empty() ? std::string("音声デバイスを準備中です") : info.err));
    }

    auto stop = std::make_shared<StopSignal>();
    std::string seriesName = historyTime(app.clock().now());
    {
        std::lock_guard lock(mu);
        // The checks above ran without the lock, so two callers can get this far together; testing
        // and setting running under one lock lets only one of them start a series.
        if (running) {
            return {};
        }
        running = true;
        connected = false;
        attempt = 0;
        number.clear();
        numberCount = static_cast<std::int64_t>(numbers->size());
        counts.clear();
        startedAt = clock->now();
        seriesStart = std::move(seriesName);
        // From here on a stop can reach the series, even before its thread exists; the thread then
        // starts with its signal already fired.
        stopCh = stop;
    }
    app.log(startLine(*numbers, methodLabel(cfg.DialMethod)));

    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mu);
        // Only threads already marked done are collected. One still winding down stays in the list
        // for a later Start, wait or the destructor.
        finished = takeFinishedLocked();
        Task& task = tasks.emplace_back();
        task.stop = stop;
        // The task marks itself done under mu, which is held here until it is registered.
        task.thread = std::thread([this, &task, numbers = std::move(*numbers), stop, cfg] {
            loop(numbers, stop, cfg);
            // Once this lock is released another thread may erase the task, so nothing may touch
            // it afterwards.
            std::lock_guard done(mu);
            task.done = true;
            taskEnded.notify_all();
        });
    }
    for (auto& thread : finished) {
        thread.join();
    }
    return {};
}

// Waits for stopped or superseded series but not for the one still running: with A stopped and B
// running, it returns once A has ended.
void Engine::wait() {
    std::vector<std::thread> finished;
    {
        std::unique_lock lock(mu);
        taskEnded.wait(lock, [&] {
            for (const auto& task : tasks) {
                if (!task.done && !(running && task.stop == stopCh)) {
                    return false;
                }
            }
            return true;
        });
        finished = takeFinishedLocked();
    }
    for (auto& thread : finished) {
        thread.join();
    }
}

// The caller must hold mu, and must join the returned threads after releasing it: destroying a
// std::thread that is still joinable terminates the program.
std::vector<std::thread> Engine::takeFinishedLocked() {
    std::vector<std::thread> finished;
    for (auto it = tasks.begin(); it != tasks.end();) {
        if (it->done) {
            finished.push_back(std::move(it->thread));
            it = tasks.erase(it);
        } else {
            ++it;
        }
    }
    return finished;
}

// Call with mu held. After a stop running is false; after a following Start it is true again, but
// stopCh then points to another signal, so the old series still fails the test.
bool Engine::liveLocked(const StopSignal& own) const {
    return running && stopCh.get() == &own && !own.fired();
}

// The test and the write share one lock, so no stop or new series can slip in between them and
// have its phase overwritten.
void Engine::setSeriesPhase(const StopSignal& own, std::string_view newPhase,
                            std::string_view newReason) {
    std::lock_guard lock(mu);
    if (liveLocked(own)) {
        phase = newPhase;
        reason = newReason;
    }
}

void Engine::countOutcome(const StopSignal& own, std::string_view label) {
    std::lock_guard lock(mu);
    if (liveLocked(own)) {
        // A label seen for the first time starts from zero. An outcome that arrives after the stop
        // is not counted.
        ++counts[std::string(label)];
    }
}

}  // namespace quorvane
