/*
 * Forwards the calls of the HelperClient interface unchanged to a UIA object held by reference,
 * which must outlive the client; results and errors come back as UIA gave them, with no retry or
 * translation added.
 */
#include "app/helper_client.hpp"

#include "app/uia.hpp"

namespace quorvane {

std::expected<uiaResp, Error> UiaHelperClient::Call(const uiaRequest& request,
                                                    std::chrono::milliseconds timeout) {
    return uia_.Call(request, timeout);
}

std::expected<bool, Error> UiaHelperClient::Exists(const ScreenPoint& point) {
    return uia_.Exists(point);
}

std::expected<uiaResp, Error> UiaHelperClient::Invoke(const ScreenPoint& point) {
    return uia_.Invoke(point);
}

std::expected<uiaResp, Error> UiaHelperClient::SetText(std::string_view text,
                                                       const ScreenPoint& point) {
    return uia_.SetText(text, point);
}

}  // namespace quorvane
