/*
 * Generates the JavaScript that lets a page call functions of the program as promises, and
 * converts between those calls and C++ values. With the message host, parsePageCall reads what the
 * page posted and settleScript produces the script that finds the waiting promise by id. With the
 * HTTP host, callAnswer's text is the response to the call's own request, so no id or table of
 * pending promises is needed. Names, tokens and results enter the scripts as JSON literals through
 * asciiText.
 */
#include "platform/bridge_script.hpp"

namespace quorvane {
namespace {

// ASCII-only JSON: safe inside a script whatever the page's encoding, and free of U+2028/2029.
std::string asciiText(const nlohmann::ordered_json& value) {
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string namesArray(const std::vector<std::string>& names) {
    return asciiText(nlohmann::ordered_json(names));
}

}  // namespace

std::optional<PageCall> parsePageCall(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // next check covers it too.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    PageCall call;
    if (auto id = value.find("id"); id != value.end()) {
        // The parser stores non-negative integers as unsigned, so -1, 1.5 or "7" as id refuses the
        // whole call.
        if (!id->is_number_unsigned()) {
            return std::nullopt;
        }
        call.id = id->get<std::uint64_t>();
    }
    auto name = value.find("name");
    auto args = value.find("args");
    if (name == value.end() || !name->is_string() || args == value.end() || !args->is_array()) {
        return std::nullopt;
    }
    call.name = name->get<std::string>();
    call.args = std::move(*args);
    return call;
}

std::string messageBridgeScript(const std::vector<std::string>& names,
                                std::string_view postFunction, std::uint64_t idBase) {
    std::string script =
        "(() => {\n"
        "  const pending = new Map();\n"
        "  let next = ";
    script += std::to_string(idBase);
    // The entry is deleted before the promise settles, so an unknown or repeated id does nothing.
    // The property is neither writable nor configurable: running the script twice in one window
    // would throw here.
    script +=
        ";\n"
        "  Object.defineProperty(window, '__quorvaneSettle', { value: (id, ok, v) => {\n"
        "    const p = pending.get(id);\n"
        "    if (!p) return;\n"
        "    pending.delete(id);\n"
        "    ok ? p.resolve(v) : p.reject(v);\n"
        "  } });\n"
        "  for (const name of ";
    script += namesArray(names);
    // Incrementing before use makes the first id 1 when idBase is 0, distinct from the 0
    // parsePageCall gives a call without id. The entry is stored before posting, so even an
    // immediate answer finds it.
    script +=
        ") {\n"
        "    window[name] = (...args) => new Promise((resolve, reject) => {\n"
        "      const id = ++next;\n"
        "      pending.set(id, { resolve, reject });\n"
        "      ";
    // Pasted as code, not quoted: it must be an expression that can be called with the
    // parenthesised text that follows.
    script += postFunction;
    script +=
        "(JSON.stringify({ id, name, args }));\n"
        "    });\n"
        "  }\n"
        "})();\n";
    return script;
}

std::string settleScript(std::uint64_t id, const PageResult& result) {
    const std::string value =
        result ? asciiText(*result) : asciiText(nlohmann::ordered_json(result.error().message));
    // The guard makes the script a no-op in a page without the bridge. Id 7 failing with "x" ends
    // in (7,false,"x").
    return "window.__quorvaneSettle && __quorvaneSettle(" + std::to_string(id) + "," +
           (result ? "true" : "false") + "," + value + ")";
}

std::string httpBridgeScript(const std::vector<std::string>& names, std::string_view token) {
    const std::string tokenText = asciiText(nlohmann::ordered_json(std::string(token)));
    std::string script =
        "(() => {\n"
        "  const token = ";
    script += tokenText;
    // The chain continues from a copy whose rejection is swallowed, so one failed call does not
    // block later ones, while the caller still sees the failure through `answer`.
    script +=
        ";\n"
        "  let chain = Promise.resolve();\n"
        "  const call = (name, args) => {\n"
        "    const answer = chain.then(() => fetch('/call', {\n"
        "      method: 'POST', cache: 'no-store',\n"
        "      headers: { 'Content-Type': 'application/json', 'X-Quorvane-Token': token },\n"
        "      body: JSON.stringify({ name, args }),\n"
        "    })).then((r) => r.json()).then((o) => {\n"
        "      if (o && 'error' in o) throw o.error;\n"
        "      return o ? o.value : null;\n"
        "    });\n"
        "    chain = answer.catch(() => {});\n"
        "    return answer;\n"
        "  };\n"
        "  for (const name of ";
    script += namesArray(names);
    // EventSource cannot send custom headers, so the token travels in the query. Indirect eval
    // runs each script in global scope, and one that throws is logged without ending the stream.
    script +=
        ") window[name] = (...args) => call(name, args);\n"
        "  const events = new EventSource('/events?t=' + encodeURIComponent(token));\n"
        "  events.onmessage = (e) => {\n"
        "    try { (0, eval)(e.data); } catch (err) { console.error(err); }\n"
        "  };\n"
        "})();\n";
    return script;
}

std::string callAnswer(const PageResult& result) {
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    if (result) {
        answer["value"] = *result;
    } else {
        answer["error"] = result.error().message;
    }
    // UTF-8 stays unescaped here because the page decodes this as a JSON response body, not as
    // script text.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane
