/*
 * Scripted implementations of the shell's interfaces, so that shell code can be driven without a
 * real engine, phone or helper. A test builds one call list, hands it by reference to the fakes it
 * needs, sets their public fields to choose the outcome, and reads the list back afterwards. The
 * fakes keep just that reference, so the list must be declared before them and outlive them.
 * Chosen errors stay set until the test clears them, while helper replies come from a queue that
 * each request uses up. The lock covers the call list alone: the scripted fields are plain
 * members, to be set before another thread uses the fake.
 */
#pragma once

// Stand-ins for the parts the shell drives: engine, call actions, helper, preparation, recording.
// Each writes what was asked of it into one shared list, so that tests compare whole sequences.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/call_actions.hpp"
#include "app/shell/shell_parts.hpp"

namespace quorvane::testing {

class Calls {
  public:
    void add(std::string call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
    }
    // Returns a copy taken under the lock, so a test can compare it while another thread is still
    // adding calls.
    std::vector<std::string> all() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mu_);
        calls_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

class FakeEngine final : public EngineControl {
  public:
    explicit FakeEngine(Calls& calls) : calls_(calls) {}
    std::expected<void, Error> Start() override {
        // Recorded before the error check, so a refused start still shows in the sequence, but it
        // leaves running unchanged.
        calls_.add("engine start");
        if (startError) {
            return std::unexpected(*startError);
        }
        running = true;
        return {};
    }
    void Stop(std::string_view reason) override {
        // The suffix reads running before the next line clears it: a first stop is recorded as
        // "engine stop X (running)", a second as "engine stop X". Tests use this to tell a stop
        // that ended something from one that found the engine idle.
        calls_.add("engine stop " + std::string(reason) + (running ? " (running)" : ""));
        running = false;
    }
    nlohmann::ordered_json State() override {
        return nlohmann::ordered_json{{"running", running},
                                      {"phase", running ? "発信中" : "待機中"}};
    }
    std::optional<detect::Snapshot> lastSnap() override { return snapshot; }

    std::optional<Error> startError;
    std::optional<detect::Snapshot> snapshot;
    bool running = false;

  private:
    Calls& calls_;
};

class FakeActions final : public CallActions {
  public:
    explicit FakeActions(Calls& calls) : calls_(calls) {}
    std::expected<void, Error> dial(const AppConfig&, const std::string& number) override {
        calls_.add("dial " + number);
        if (dialError) {
            return std::unexpected(*dialError);
        }
        return {};
    }
    void hangup(const AppConfig& cfg) override { calls_.add("hangup " + cfg.HangupMethod); }
    // Reports 0 and, unlike the other actions here, leaves no trace in the call list.
    int callActive(const AppConfig&) override { return 0; }
    void onConnected(const AppConfig&) override { calls_.add("connected"); }
    void endAlert() override { calls_.add("end alert"); }

    std::optional<Error> dialError;

  private:
    Calls& calls_;
};

// The helper both as the requests' client and as the status source the page reads.
class FakeHelper final : public HelperClient, public HelperStatus {
  public:
    explicit FakeHelper(Calls& calls) : calls_(calls) {}
    std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                       std::chrono::milliseconds timeout) override {
        // The entry holds the request as JSON followed by the timeout in milliseconds, so a
        // changed timeout also breaks a comparison.
        calls_.add("helper " + request.dump() + " " + std::to_string(timeout.count()));
        return next();
    }
    std::expected<bool, Error> Exists(const ScreenPoint&) override {
        calls_.add("helper exists");
        // A failed request is passed on as an error, while a reply whose OK is false becomes a
        // plain false value.
        auto r = next();
        if (!r) {
            return std::unexpected(r.error());
        }
        return r->OK;
    }
    std::expected<uiaResp, Error> Invoke(const ScreenPoint&) override {
        calls_.add("helper invoke");
        return next();
    }
    std::expected<uiaResp, Error> SetText(std::string_view text, const ScreenPoint&) override {
        calls_.add("helper set text " + std::string(text));
        return next();
    }
    std::expected<uiaEl, Error> Point(int x, int y) override {
        calls_.add("helper point " + std::to_string(x) + " " + std::to_string(y));
        auto r = next();
        if (!r) {
            return std::unexpected(r.error());
        }
        // Decided by the element alone: OK is not looked at, and a reply without an element
        // becomes an error that carries the reply's own text.
        if (!r->El) {
            return std::unexpected(Error{"要素なし: " + r->Error});
        }
        return *r->El;
    }
    std::expected<uiaResp, Error> List() override {
        calls_.add("helper list");
        auto r = next();
        // A reply with OK false is turned into an error here, whereas Call, Invoke and SetText
        // hand such a reply back as it is.
        if (r && !r->OK) {
            return std::unexpected(Error{r->Error});
        }
        return r;
    }
    UIA::StatusInfo Status() override { return status; }
    void Configure(std::string_view proc, std::string_view title) override {
        calls_.add("configure " + std::string(proc) + " " + std::string(title));
    }

    // Replies in the order they are used up. Call, Exists, Invoke, SetText, Point and List each
    // take one, so the queue must follow the order of requests across all of them; Status and
    // Configure take none.
    std::deque<std::expected<uiaResp, Error>> answers;
    UIA::StatusInfo status;

  private:
    std::expected<uiaResp, Error> next() {
        // An empty queue gives an error instead of reading past the end, so a test that queues too
        // few replies sees a failed request.
        if (answers.empty()) {
            return std::unexpected(Error{"応答がありません"});
        }
        // Copied before the pop, because pop_front destroys the element that front() refers to.
        auto r = answers.front();
        answers.pop_front();
        return r;
    }
    Calls& calls_;
};

class FakePreparation final : public PreparationControl {
  public:
    explicit FakePreparation(Calls& calls) : calls_(calls) {}
    void startPreparation() override { calls_.add("prepare"); }

  private:
    Calls& calls_;
};

class FakeSchedule final : public ScheduleControl {
  public:
    explicit FakeSchedule(Calls& calls) : calls_(calls) {}
    std::expected<void, Error> schedule(std::string_view time) override {
        calls_.add("schedule " + std::string(time));
        // As with the engine's start, the request is already in the list when it is refused.
        if (refusal) {
            return std::unexpected(*refusal);
        }
        return {};
    }
    void cancel(std::string_view reason) override {
        calls_.add("cancel schedule " + std::string(reason));
    }

    std::optional<Error> refusal;

  private:
    Calls& calls_;
};

class FakeRecording final : public RecordingControl {
  public:
    explicit FakeRecording(Calls& calls) : calls_(calls) {}
    void recordPoint(std::string kind) override { calls_.add("record " + kind); }

  private:
    Calls& calls_;
};

}  // namespace quorvane::testing
