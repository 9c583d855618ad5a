#pragma once

#include <chrono>
#include <expected>

#include "app/helper/uia_protocol.hpp"
#include "platform/error.hpp"

namespace quorvane {

// The one exchange with the automation helper, as the parts that only send requests see it (the
// engine). HelperClient adds the element requests; tests answer with scripted responses.
class HelperCalls {
  public:
    virtual ~HelperCalls() = default;

    // Sends one request and waits at most `timeout` for its response. A response with OK false
    // is not an error here.
    [[nodiscard]] virtual std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                                             std::chrono::milliseconds timeout) = 0;
};

}  // namespace quorvane
