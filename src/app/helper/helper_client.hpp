#pragma once

// The helper room: the automation helper's client (UIA in uia.hpp) with its protocol, embedded
// script, line reader and line queue. Other rooms reach it through HelperCalls, this HelperClient
// and the protocol's records; of the rooms only the shell holds UIA. It uses settings and util.

#include <chrono>
#include <expected>
#include <string_view>

#include "app/helper/helper_calls.hpp"
#include "app/helper/uia_protocol.hpp"
#include "app/settings/config.hpp"
#include "platform/error.hpp"

namespace quorvane {

class UIA;

// The automation helper's requests as the call actions, the preparation and the recording use
// them, with UIA's signatures, so that they can be tested against a scripted helper. The plain
// exchange (Call) comes from HelperCalls, which is all the engine needs.
class HelperClient : public HelperCalls {
  public:
    [[nodiscard]] virtual std::expected<bool, Error> Exists(const ScreenPoint& point) = 0;
    [[nodiscard]] virtual std::expected<uiaResp, Error> Invoke(const ScreenPoint& point) = 0;
    [[nodiscard]] virtual std::expected<uiaResp, Error> SetText(std::string_view text,
                                                                const ScreenPoint& point) = 0;
    // The element at a screen position; an answer without one is the error "要素なし: …".
    [[nodiscard]] virtual std::expected<uiaEl, Error> Point(int x, int y) = 0;
    // Phone Link's process name and title part; a change restarts the helper at its next request.
    virtual void Configure(std::string_view proc, std::string_view title) = 0;
};

// The program's helper client behind that interface.
class UiaHelperClient final : public HelperClient {
  public:
    explicit UiaHelperClient(UIA& uia) : uia_(uia) {}

    std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                       std::chrono::milliseconds timeout) override;
    std::expected<bool, Error> Exists(const ScreenPoint& point) override;
    std::expected<uiaResp, Error> Invoke(const ScreenPoint& point) override;
    std::expected<uiaResp, Error> SetText(std::string_view text, const ScreenPoint& point) override;
    std::expected<uiaEl, Error> Point(int x, int y) override;
    void Configure(std::string_view proc, std::string_view title) override;

  private:
    UIA& uia_;
};

}  // namespace quorvane
