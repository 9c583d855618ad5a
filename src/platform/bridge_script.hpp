#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web_host.hpp"

namespace quorvane {

// One call of a page-callable function as the page's side of the bridge sends it.
struct PageCall {
    std::uint64_t id = 0;
    std::string name;
    nlohmann::json args = nlohmann::json::array();
};

// Reads {"id": n, "name": "...", "args": [...]}; nullopt for anything else. "id" may be absent
// (it is then 0).
[[nodiscard]] std::optional<PageCall> parsePageCall(std::string_view text);

// The page's side for a host that talks through messages: defines every name as a global function
// returning a promise, sends each call as the JSON text of a PageCall through
// `postFunction(text)` and keeps the promise until settleScript names its id. Calls are numbered
// from idBase + 1 on (PageLoadIds gives each load of the page its own base).
[[nodiscard]] std::string messageBridgeScript(const std::vector<std::string>& names,
                                              std::string_view postFunction,
                                              std::uint64_t idBase = 0);

// The script that settles the promise of call `id`.
[[nodiscard]] std::string settleScript(std::uint64_t id, const PageResult& result);

// The page's side for the local HTTP host: each call is a POST of a PageCall to /call carrying
// the run's token, sent only after the previous call was answered, so that calls reach the
// program in the order the page made them; scripts arrive as server-sent events from /events.
[[nodiscard]] std::string httpBridgeScript(const std::vector<std::string>& names,
                                           std::string_view token);

// The answer of a call as the HTTP host sends it: {"value": ...} or {"error": "..."}.
[[nodiscard]] std::string callAnswer(const PageResult& result);

}  // namespace quorvane
