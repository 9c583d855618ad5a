/*
 * Forwards each request unchanged to the one UIA object held by reference, which must therefore
 * outlive this client. Only Call takes its time-out from the caller; UIA fixes the others: 4
 * seconds for Exists, 6 for Invoke and SetText, 8 for Point.
 */
#include "app/helper/helper_client.hpp"

#include "app/helper/uia.hpp"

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

std::expected<uiaEl, Error> UiaHelperClient::Point(int x, int y) {
    return uia_.Point(x, y);
}

void UiaHelperClient::Configure(std::string_view proc, std::string_view title) {
    uia_.Configure(proc, title);
}

}  // namespace quorvane
