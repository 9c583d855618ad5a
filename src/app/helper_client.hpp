#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include "app/config.hpp"
#include "app/uia_protocol.hpp"
#include "platform/error.hpp"

namespace quorvane {

class UIA;

// The automation helper's requests as the call actions use them, with UIA's signatures, so that
// the actions can be tested against a scripted helper.
class HelperClient {
  public:
    virtual ~HelperClient() = default;

    [[nodiscard]] virtual std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                                             std::chrono::milliseconds timeout) = 0;
    [[nodiscard]] virtual std::expected<bool, Error> Exists(const ScreenPoint& point) = 0;
    [[nodiscard]] virtual std::expected<uiaResp, Error> Invoke(const ScreenPoint& point) = 0;
    [[nodiscard]] virtual std::expected<uiaResp, Error> SetText(std::string_view text,
                                                                const ScreenPoint& point) = 0;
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

  private:
    UIA& uia_;
};

}  // namespace quorvane
