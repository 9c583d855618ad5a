#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/uia.hpp"
#include "detect/fingerprint.hpp"
#include "platform/error.hpp"

namespace quorvane {

// What the shell (page bridge, status push, hot key, start-up) needs of the redial engine.
class EngineControl {
  public:
    virtual ~EngineControl() = default;
    // Starts a series; the error is a precondition's message for the page.
    [[nodiscard]] virtual std::expected<void, Error> Start() = 0;
    // Stops a running series with the reason; nothing when none runs.
    virtual void Stop(std::string_view reason) = 0;
    // The engine's published state with its JSON keys.
    [[nodiscard]] virtual nlohmann::ordered_json State() = 0;
    // A copy of the band history of the last attempt, read under the engine's lock.
    [[nodiscard]] virtual std::optional<detect::Snapshot> lastSnap() = 0;
};

// The automation helper as the shell uses it (UIA in the program, a fake in tests).
class HelperClient {
  public:
    virtual ~HelperClient() = default;
    [[nodiscard]] virtual std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                                             std::chrono::milliseconds timeout) = 0;
    // A response with OK false becomes an error holding its error text.
    [[nodiscard]] virtual std::expected<uiaResp, Error> List() = 0;
    [[nodiscard]] virtual UIA::StatusInfo Status() = 0;
    [[nodiscard]] virtual std::string StartInfo() = 0;
    virtual void Configure(std::string_view proc, std::string_view title) = 0;
    virtual void Close() = 0;
};

// The program's helper client behind that interface.
class UiaHelperClient final : public HelperClient {
  public:
    explicit UiaHelperClient(UIA& uia) : uia_(uia) {}
    std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                       std::chrono::milliseconds timeout) override {
        return uia_.Call(request, timeout);
    }
    std::expected<uiaResp, Error> List() override { return uia_.List(); }
    UIA::StatusInfo Status() override { return uia_.Status(); }
    std::string StartInfo() override { return uia_.StartInfo(); }
    void Configure(std::string_view proc, std::string_view title) override {
        uia_.Configure(proc, title);
    }
    void Close() override { uia_.Close(); }

  private:
    UIA& uia_;
};

// The Phone Link preparation: the box on the page and the preparation itself.
class PhoneLinkPreparation {
  public:
    virtual ~PhoneLinkPreparation() = default;
    // Runs the preparation; does nothing while one runs.
    virtual void preparePhoneLink() = 0;
    // Shows the preparation box on the page with a stage and a message.
    virtual void plStartup(std::string_view stage, std::string_view message) = 0;
};

// The recording of a screen target by hovering.
class PointRecording {
  public:
    virtual ~PointRecording() = default;
    // Starts the countdown task for the kind and returns at once; ignored while one runs.
    virtual void recordPoint(std::string kind) = 0;
};

// Starts work beside the window thread. The program runs it on a thread of its own; tests run it
// where they like.
using TaskRunner = std::function<void(std::function<void()>)>;

}  // namespace quorvane
