#pragma once

// The engine on a simulated line: the real App (log, settings), the real capture monitor and
// detector fed by PhoneLine through a fake audio port, fake call actions that start and end calls
// on the line, and a fake helper. Tests wait on events (log lines, parked sleeps, gates), never
// on wall-clock time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application/app.hpp"
#include "app/audio/audio_monitor.hpp"
#include "app/engine/call_actions.hpp"
#include "app/engine/engine.hpp"
#include "app/helper/helper_calls.hpp"
#include "platform/page_scripts.hpp"
#include "support/fake_audio_port.hpp"
#include "support/temp_folder.hpp"
#include "unit/app/engine/phone_line.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

inline constexpr auto kPatience = std::chrono::seconds(60);

// Virtual seconds as a duration, for exact comparisons of times on the LineClock.
constexpr std::chrono::nanoseconds virtualMs(std::int64_t ms) {
    return std::chrono::milliseconds(ms);
}

// Holds a call until the test opens it.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return open_; }))
            << "the gate was never opened";
    }
    void waitEntered() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return entered_; }))
            << "nothing reached the gate";
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// What one dial leads to.
struct Attempt {
    Sound sound = Sound::ringing();
    // The call window as callActive reports it, by seconds since the dial.
    std::function<int(double)> window = [](double) { return 1; };
    std::optional<std::string> dialError;
    std::shared_ptr<Gate> gate;  // the dial waits here first
};

inline Attempt plays(Sound sound, std::function<int(double)> window = nullptr) {
    Attempt attempt;
    attempt.sound = std::move(sound);
    if (window) {
        attempt.window = std::move(window);
    }
    return attempt;
}

inline Attempt failsToDial(std::string error, std::shared_ptr<Gate> gate = nullptr) {
    Attempt attempt;
    attempt.dialError = std::move(error);
    attempt.gate = std::move(gate);
    return attempt;
}

// A recorded position only, no UI element.
inline ScreenPoint coordinatePoint(std::int32_t x, std::int32_t y) {
    ScreenPoint point;
    point.Set = true;
    point.X = x;
    point.Y = y;
    return point;
}

struct ActionEvent {
    std::string what;  // "dial 0312345678", "hangup", "callActive 1", "onConnected"
    std::chrono::nanoseconds at;
};

class FakeCallActions final : public CallActions {
  public:
    FakeCallActions(PhoneLine& line, LineClock& clock) : line_(line), clock_(clock) {}

    // The first dials take the listed attempts in order; every later dial takes `later`.
    void script(std::vector<Attempt> attempts, Attempt later = {}) {
        std::lock_guard lock(mutex_);
        attempts_ = std::move(attempts);
        later_ = std::move(later);
    }
    // What callActive answers while no call is up. `sticky`: a hang-up does not clear it (a
    // recorded colour that matches with no call at all).
    void windowWithoutCall(int answer, bool sticky) {
        std::lock_guard lock(mutex_);
        idleWindow_ = answer;
        idleSticky_ = sticky;
    }

    std::expected<void, Error> dial(const AppConfig&, const std::string& number) override {
        Attempt attempt;
        {
            std::lock_guard lock(mutex_);
            record("dial " + number);
            const std::size_t index = dials_++;
            attempt = index < attempts_.size() ? attempts_[index] : later_;
        }
        if (attempt.gate) {
            attempt.gate->pass();
        }
        if (attempt.dialError) {
            return std::unexpected(Error{*attempt.dialError});
        }
        std::lock_guard lock(mutex_);
        line_.startCall(attempt.sound, clock_.sampleNow());
        callUp_ = true;
        callStart_ = clock_.elapsed();
        window_ = attempt.window;
        return {};
    }

    // Runs at the start of every hang-up, on the engine's task.
    void onHangup(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        hangupHook_ = std::move(hook);
    }

    void hangup(const AppConfig&) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = hangupHook_;
        }
        if (hook) {
            hook();
        }
        std::lock_guard lock(mutex_);
        record("hangup");
        line_.endCall();
        callUp_ = false;
        if (!idleSticky_) {
            idleWindow_ = 0;
        }
    }

    // Runs at the start of every call-window check, on the engine's task.
    void onCallActive(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        callActiveHook_ = std::move(hook);
    }

    int callActive(const AppConfig&) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = callActiveHook_;
        }
        if (hook) {
            hook();
        }
        std::lock_guard lock(mutex_);
        const int answer =
            callUp_ ? window_(std::chrono::duration<double>(clock_.elapsed() - callStart_).count())
                    : idleWindow_;
        record("callActive " + std::to_string(answer));
        return answer;
    }

    void onConnected(const AppConfig&) override {
        std::lock_guard lock(mutex_);
        record("onConnected");
    }
    void endAlert() override {
        std::lock_guard lock(mutex_);
        record("endAlert");
    }

    [[nodiscard]] std::vector<ActionEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events without the call-window checks.
    [[nodiscard]] std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& event : events()) {
            if (!event.what.starts_with("callActive")) {
                out.push_back(event.what);
            }
        }
        return out;
    }
    [[nodiscard]] int count(std::string_view prefix) const {
        int n = 0;
        for (const auto& event : events()) {
            n += event.what.starts_with(prefix) ? 1 : 0;
        }
        return n;
    }

  private:
    void record(std::string what) { events_.push_back({std::move(what), clock_.elapsed()}); }

    PhoneLine& line_;
    LineClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Attempt> attempts_;
    Attempt later_;
    std::size_t dials_ = 0;
    bool callUp_ = false;
    std::chrono::nanoseconds callStart_{};
    std::function<int(double)> window_;
    int idleWindow_ = 0;
    bool idleSticky_ = false;
    std::function<void()> hangupHook_;
    std::function<void()> callActiveHook_;
    std::vector<ActionEvent> events_;
};

struct HelperRequest {
    std::string cmd;
    std::chrono::milliseconds timeout;
    std::chrono::nanoseconds at;
};

class FakeHelper final : public HelperCalls {
  public:
    using Responder = std::function<std::expected<uiaResp, Error>(const uiaRequest&)>;

    explicit FakeHelper(LineClock& clock) : clock_(clock) {}

    // By default Phone Link's main window is up and no call window shows.
    void respondWith(Responder responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }

    std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                       std::chrono::milliseconds timeout) override {
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.value("cmd", ""), timeout, clock_.elapsed()});
            responder = responder_;
        }
        if (responder) {
            return responder(request);
        }
        uiaResp resp;
        resp.OK = true;
        resp.Main = true;
        return resp;
    }

    [[nodiscard]] std::vector<HelperRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    LineClock& clock_;
    mutable std::mutex mutex_;
    Responder responder_;
    std::vector<HelperRequest> requests_;
};

// The page of the App in these tests: keeps each log line with the virtual time it was written
// at and wakes tests waiting for the engine to reach a state.
class LogWatch final : public PageScriptSink {
  public:
    struct Line {
        std::string message;  // without the time stamp
        std::chrono::nanoseconds at;
    };

    explicit LogWatch(const LineClock& clock) : clock_(clock) {}

    void queueScript(std::string script) override {
        static constexpr std::string_view prefix = "window.addLog && addLog(";
        if (!script.starts_with(prefix) || !script.ends_with(")")) {
            return;
        }
        const auto text =
            nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
        const auto line = text.get<std::string>();
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(
                {line.substr(std::string_view("HH:MM:SS  ").size()), clock_.elapsed()});
        }
        changed_.notify_all();
    }

    [[nodiscard]] std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    [[nodiscard]] std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            out.push_back(line.message);
        }
        return out;
    }

    // Waits until `done` holds; it is tested again after every log line.
    void waitUntil(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kPatience, done)) << "the awaited state never came";
    }

  private:
    const LineClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
};

inline FakeAudioScript lineDevice() {
    FakeAudioScript script;
    script.defaultEndpoint = FakeEndpoint{"{line}", "回線"};
    script.format = MixFormat{kWaveFormatIeeeFloat, 1, kLineRate, 32};
    return script;
}

inline constexpr std::string_view kNumber = "03-1234-5678";
inline constexpr std::string_view kCleanNumber = "0312345678";

class EngineRig : public ::testing::Test {
  protected:
    EngineRig() {
        AppConfig cfg;
        cfg.Number = kNumber;
        app = std::make_unique<App>(LoadedConfig{cfg}, folder.path() / "config.json");
        app->setPage(logs);
        engine = std::make_unique<Engine>(*app, *monitor, helper, actions, clock);
    }

    ~EngineRig() override {
        // The engine's tasks use everything else; they end first.
        engine.reset();
        monitor->Stop();
    }

    void configure(const std::function<void(AppConfig&)>& change) { app->updateConfig(change); }

    void startCapture() {
        monitor->Start("", app->Config().detectConfig());
        ASSERT_TRUE(captureClock->waitUntilTicking()) << monitor->Info().err;
    }

    // Starts capture and a series; the series must be accepted.
    void startSeries() {
        startCapture();
        const auto started = engine->Start();
        ASSERT_TRUE(started.has_value()) << started.error().message;
    }

    // Waits for a series that ends by itself (answer, limit, failed dial) and for its task.
    void waitForEnd() {
        logs->waitUntil([&] { return !engine->State().Running; });
        engine->wait();
    }

    // Parks the engine at the first sleep that begins in `phase`.
    void parkInPhase(std::string_view phase, std::int64_t attempt = 0) {
        clock->parkWhen([this, phase, attempt] {
            const auto state = engine->State();
            return state.Phase == phase && (attempt == 0 || state.Attempt == attempt);
        });
    }

    [[nodiscard]] std::vector<std::string> messages() const { return logs->messages(); }
    [[nodiscard]] int linesStartingWith(std::string_view prefix) const {
        int n = 0;
        for (const auto& message : messages()) {
            n += message.starts_with(prefix) ? 1 : 0;
        }
        return n;
    }

    TempFolder folder;
    std::shared_ptr<EventLog> audioLog = std::make_shared<EventLog>();
    std::shared_ptr<SteppedClock> captureClock = std::make_shared<SteppedClock>(audioLog);
    std::shared_ptr<FakeAudioPort> port = std::make_shared<FakeAudioPort>(lineDevice(), audioLog);
    PhoneLine line;
    std::shared_ptr<LineClock> clock = std::make_shared<LineClock>(line, *port, *captureClock);
    std::unique_ptr<AudioMonitor> monitor = newAudioMonitor(port, captureClock);
    std::shared_ptr<LogWatch> logs = std::make_shared<LogWatch>(*clock);
    FakeHelper helper{*clock};
    FakeCallActions actions{line, *clock};
    std::unique_ptr<App> app;
    std::unique_ptr<Engine> engine;
};

}  // namespace quorvane::testing
