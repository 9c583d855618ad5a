/*
 * Keeps page-callable functions by name and turns each call into the script that settles it,
 * whether the function answered, threw or was never bound.
 */
#include "win/page_calls.hpp"

#include <exception>

#include "platform/utf16.hpp"

namespace quorvane::win {

void PageCalls::bind(const std::string& name, PageFunction function) {
    // Tested before the map is written, because operator[] below creates the entry and a new name
    // would then look already bound.
    if (!functions_.contains(name)) {
        names_.push_back(name);
    }
    functions_[name] = std::move(function);
}

std::string PageCalls::serve(const PageCall& call) const {
    PageResult result = std::unexpected(Error{"「" + call.name + "」という機能はありません。"});
    if (const auto found = functions_.find(call.name); found != functions_.end()) {
        try {
            result = found->second(call.args);
        } catch (const std::exception&) {
            result = std::unexpected(Error{"処理中に予期しないエラーが発生しました。"});
        }
    }
    return settleScript(call.id, result);
}

std::optional<PageCall> pageCallOf(std::u16string_view message) {
    return parsePageCall(toUtf8(message));
}

std::string webMessageBridge(const std::vector<std::string>& names, std::uint64_t idBase) {
    return messageBridgeScript(names, "window.chrome.webview.postMessage", idBase);
}

}  // namespace quorvane::win
