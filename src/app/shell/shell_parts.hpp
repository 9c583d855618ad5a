#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/engine/engine.hpp"
#include "app/engine/start_schedule.hpp"
#include "app/helper/uia.hpp"
#include "app/phone_link/phone_link_preparation.hpp"
#include "app/phone_link/point_recording.hpp"
#include "detect/fingerprint.hpp"
#include "platform/error.hpp"

// The few calls the window's bridge and status task make on the engine, the helper, the
// preparation and the recording, as small interfaces so that the bridge can be tested against
// fakes, with the adapters that put the program's parts behind them.

namespace quorvane {

class EngineControl {
  public:
    virtual ~EngineControl() = default;
    // Starts a series; the error is a precondition's message for the page.
    [[nodiscard]] virtual std::expected<void, Error> Start() = 0;
    // Stops a running series with the reason, and drops a scheduled start; nothing when neither
    // is there.
    virtual void Stop(std::string_view reason) = 0;
    // The engine's published state with its JSON keys.
    [[nodiscard]] virtual nlohmann::ordered_json State() = 0;
    // A copy of the band history of the last attempt.
    [[nodiscard]] virtual std::optional<detect::Snapshot> lastSnap() = 0;
};

class RedialEngineControl final : public EngineControl {
  public:
    RedialEngineControl(Engine& engine, StartSchedule& schedule)
        : engine_(engine), schedule_(schedule) {}
    std::expected<void, Error> Start() override { return engine_.Start(); }
    // The schedule first: a stop must not leave a start behind that comes later.
    void Stop(std::string_view reason) override {
        schedule_.cancel(reason);
        engine_.Stop(reason);
    }
    nlohmann::ordered_json State() override {
        engineState state = engine_.State();
        state.ScheduledAt = schedule_.scheduledAt();
        return toJson(state);
    }
    std::optional<detect::Snapshot> lastSnap() override {
        if (const auto snap = engine_.lastSnapshot()) {
            return *snap;
        }
        return std::nullopt;
    }

  private:
    Engine& engine_;
    StartSchedule& schedule_;
};

class ScheduleControl {
  public:
    virtual ~ScheduleControl() = default;
    // Schedules the start of a series at a time of day ("HH:MM" or "HH:MM:SS"), replacing one
    // that is pending; the error is the sentence for the page.
    [[nodiscard]] virtual std::expected<void, Error> schedule(std::string_view time) = 0;
    // Drops the pending schedule with the reason; nothing when none is pending.
    virtual void cancel(std::string_view reason) = 0;
};

class StartScheduleControl final : public ScheduleControl {
  public:
    explicit StartScheduleControl(StartSchedule& schedule) : schedule_(schedule) {}
    std::expected<void, Error> schedule(std::string_view time) override {
        return schedule_.set(time);
    }
    void cancel(std::string_view reason) override { schedule_.cancel(reason); }

  private:
    StartSchedule& schedule_;
};

// What the page and the status line read of the helper beside its requests.
class HelperStatus {
  public:
    virtual ~HelperStatus() = default;
    // The windows the helper sees; a response with OK false becomes an error holding its text.
    [[nodiscard]] virtual std::expected<uiaResp, Error> List() = 0;
    [[nodiscard]] virtual UIA::StatusInfo Status() = 0;
};

class UiaHelperStatus final : public HelperStatus {
  public:
    explicit UiaHelperStatus(UIA& uia) : uia_(uia) {}
    std::expected<uiaResp, Error> List() override { return uia_.List(); }
    UIA::StatusInfo Status() override { return uia_.Status(); }

  private:
    UIA& uia_;
};

class PreparationControl {
  public:
    virtual ~PreparationControl() = default;
    // Runs the Phone Link preparation on a task of its own; does nothing while one runs.
    virtual void startPreparation() = 0;
};

class PhoneLinkPreparationControl final : public PreparationControl {
  public:
    explicit PhoneLinkPreparationControl(PhoneLinkPreparation& preparation)
        : preparation_(preparation) {}
    void startPreparation() override { preparation_.startPreparation(); }

  private:
    PhoneLinkPreparation& preparation_;
};

class RecordingControl {
  public:
    virtual ~RecordingControl() = default;
    // Starts the countdown task for the kind and returns at once; ignored while one runs.
    virtual void recordPoint(std::string kind) = 0;
};

class PointRecorderControl final : public RecordingControl {
  public:
    explicit PointRecorderControl(PointRecorder& recorder) : recorder_(recorder) {}
    void recordPoint(std::string kind) override { recorder_.recordPoint(std::move(kind)); }

  private:
    PointRecorder& recorder_;
};

// Starts work beside the window thread. The program runs it on a thread of its own; tests run it
// where they like.
using TaskRunner = std::function<void(std::function<void()>)>;

}  // namespace quorvane
