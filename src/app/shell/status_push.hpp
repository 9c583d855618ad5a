#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/application/app.hpp"
#include "app/audio/audio_monitor.hpp"
#include "app/shell/shell_parts.hpp"
#include "app/util/clock.hpp"
#include "app/util/stop_signal.hpp"
#include "platform/desktop.hpp"

namespace quorvane {

inline constexpr std::chrono::milliseconds kStatusPeriod{200};
inline constexpr std::chrono::seconds kWindowProbeEvery{2};

// The status task: one uiStatus record to the page per pass.
class StatusPush {
  public:
    StatusPush(App& app, EngineControl& engine, AudioMonitor& audio, HelperStatus& helper,
               Desktop& desktop, Clock& clock)
        : app_(app),
          engine_(engine),
          audio_(audio),
          helper_(helper),
          desktop_(desktop),
          clock_(clock) {}

    // Builds the record: engine, audio, window (probed at most every 2 s), helper.
    [[nodiscard]] nlohmann::ordered_json uiStatus();

    // One pass: the record to the page.
    void pass();

    // Runs a pass every 200 ms until `stop` fires. A pass that overruns is followed at once by at
    // most one further pass; missed ticks are not made up.
    void statusLoop(const StopSignal& stop);

  private:
    App& app_;
    EngineControl& engine_;
    AudioMonitor& audio_;
    HelperStatus& helper_;
    Desktop& desktop_;
    Clock& clock_;
    std::optional<Clock::time_point> lastProbe_;
    std::string window_;
};

// The system-wide emergency-stop key as the hot-key thread sees it.
class HotKeys {
  public:
    virtual ~HotKeys() = default;
    // Claims Ctrl+Alt+S for the calling thread; false when another program holds it.
    [[nodiscard]] virtual bool registerStopKey() = 0;
    // Waits for the next press; false when the wait ends for good or fails.
    [[nodiscard]] virtual bool waitForPress() = 0;
    // Ends the wait in progress and every later one, from any thread, so that the hot-key
    // thread can be joined at exit.
    virtual void end() = 0;
};

// The hot-key thread's body: stops a running series on every press and says so on the page.
void hotkeyLoop(App& app, EngineControl& engine, HotKeys& keys);

}  // namespace quorvane
