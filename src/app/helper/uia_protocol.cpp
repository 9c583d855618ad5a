/*
 * Translates between the helper's JSON lines and the C++ records. Incoming text is parsed without
 * exceptions into a default-constructed record, and a key then overwrites its field only when its
 * value has the expected JSON type, so a partial line still yields a record. Requests go the other
 * way, built as JSON objects and written out as ASCII text, while the ordered writers lay out the
 * decoded records for the page. The functions share no state, so no order of calls is needed.
 */
#include "app/helper/uia_protocol.hpp"

#include <limits>

namespace quorvane {
namespace {

using json = nlohmann::json;

// An absent key or a value of another type, null included, leaves the field as it was. The type is
// tested first because get would throw on a mismatch.
void read(const json& object, const char* key, std::string& field) {
    if (auto it = object.find(key); it != object.end() && it->is_string()) {
        field = it->get<std::string>();
    }
}

// Only a JSON boolean changes the field: the number 1 or the string "true" does not count as true.
void read(const json& object, const char* key, bool& field) {
    if (auto it = object.find(key); it != object.end() && it->is_boolean()) {
        field = it->get<bool>();
    }
}

// Stores a number only when it fits Int, so a value out of range leaves the field unchanged
// instead of wrapping. For a 32-bit field 2147483647 is stored and 2147483648 is ignored; 12.0 is
// a JSON float and is ignored too.
template <typename Int>
void readInteger(const json& object, const char* key, Int& field) {
    auto it = object.find(key);
    if (it == object.end()) {
        return;
    }
    // The unsigned case has to come first, because is_number_integer is true for unsigned values
    // as well. Read as int64, 18446744073709551615 would become -1 and pass the range check below.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            field = static_cast<Int>(value);
        }
    } else if (it->is_number_integer()) {
        // Negative numbers arrive here, such as the x of an element on a monitor left of the
        // primary one.
        const auto value = it->get<std::int64_t>();
        if (value >= std::numeric_limits<Int>::min() && value <= std::numeric_limits<Int>::max()) {
            field = static_cast<Int>(value);
        }
    }
}

}  // namespace

uiaEl decodeUiaEl(const json& value) {
    uiaEl el;
    if (!value.is_object()) {
        return el;
    }
    read(value, "name", el.Name);
    read(value, "aid", el.AID);
    read(value, "type", el.Type);
    read(value, "cls", el.Cls);
    readInteger(value, "pid", el.PID);
    readInteger(value, "x", el.X);
    readInteger(value, "y", el.Y);
    read(value, "offscreen", el.Offscreen);
    read(value, "enabled", el.Enabled);
    return el;
}

uiaResp decodeUiaResp(std::string_view line) {
    uiaResp resp;
    // The last argument turns exceptions off: broken text comes back as a discarded value, which
    // the next check turns into the empty record with OK false.
    const json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return resp;
    }
    read(value, "ok", resp.OK);
    read(value, "error", resp.Error);
    read(value, "ready", resp.Ready);
    read(value, "lang", resp.Lang);
    read(value, "found", resp.Found);
    read(value, "method", resp.Method);
    // El stays empty unless the key holds an object, so the null that toJson writes for a missing
    // element reads back as missing, not as an element with default fields.
    if (auto it = value.find("el"); it != value.end() && it->is_object()) {
        resp.El = decodeUiaEl(*it);
    }
    if (auto it = value.find("items"); it != value.end() && it->is_array()) {
        for (const auto& item : *it) {
            // An entry that is not an object becomes a default element, so positions still match
            // those in the line.
            resp.Items.push_back(decodeUiaEl(item));
        }
    }
    if (auto it = value.find("windows"); it != value.end() && it->is_array()) {
        for (const auto& name : *it) {
            // A non-string entry is kept as an empty string for the same reason: dropping it would
            // shift the names after it.
            resp.Windows.push_back(name.is_string() ? name.get<std::string>() : std::string());
        }
    }
    read(value, "acc", resp.Acc);
    read(value, "timing", resp.Timing);
    read(value, "window", resp.Window);
    read(value, "main", resp.Main);
    read(value, "iconic", resp.Iconic);
    read(value, "site", resp.Site);
    read(value, "keypad", resp.Keypad);
    read(value, "inCall", resp.InCall);
    read(value, "callText", resp.CallText);
    read(value, "ps", resp.PS);
    read(value, "version", resp.Version);
    read(value, "display", resp.Display);
    readInteger(value, "ms", resp.Ms);
    read(value, "keys", resp.Keys);
    read(value, "foreground", resp.Foreground);
    read(value, "dpi", resp.Dpi);
    return resp;
}

nlohmann::ordered_json toJson(const uiaEl& el) {
    return {{"name", el.Name},      {"aid", el.AID}, {"type", el.Type}, {"cls", el.Cls},
            {"pid", el.PID},        {"x", el.X},     {"y", el.Y},       {"offscreen", el.Offscreen},
            {"enabled", el.Enabled}};
}

nlohmann::ordered_json toJson(const uiaResp& resp) {
    // Starting from array() makes an empty list come out as [] rather than null.
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : resp.Items) {
        items.push_back(toJson(item));
    }
    nlohmann::ordered_json out;
    out["ok"] = resp.OK;
    out["error"] = resp.Error;
    out["ready"] = resp.Ready;
    out["lang"] = resp.Lang;
    out["found"] = resp.Found;
    out["method"] = resp.Method;
    out["el"] = resp.El ? toJson(*resp.El) : nlohmann::ordered_json(nullptr);
    out["items"] = std::move(items);
    out["windows"] = resp.Windows;
    out["acc"] = resp.Acc;
    out["timing"] = resp.Timing;
    out["window"] = resp.Window;
    out["main"] = resp.Main;
    out["iconic"] = resp.Iconic;
    out["site"] = resp.Site;
    out["keypad"] = resp.Keypad;
    out["inCall"] = resp.InCall;
    out["callText"] = resp.CallText;
    out["ps"] = resp.PS;
    out["version"] = resp.Version;
    out["display"] = resp.Display;
    out["ms"] = resp.Ms;
    out["keys"] = resp.Keys;
    out["foreground"] = resp.Foreground;
    out["dpi"] = resp.Dpi;
    return out;
}

// The indent of -1 gives compact output, and breaks inside strings are escaped, so the text stays
// on one line.
std::string asciiJSON(const json& value) {
    // The serializer's ASCII mode writes exactly "\u%04x" per UTF-16 unit, pairs included;
    // malformed UTF-8 becomes U+FFFD instead of an exception.
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

uiaRequest specReq(std::string_view cmd, std::string_view aid, std::string_view name,
                   std::string_view process) {
    // The views are copied into strings, so the request does not depend on the caller's buffers
    // afterwards.
    return uiaRequest{{"cmd", std::string(cmd)},
                      {"aid", std::string(aid)},
                      {"name", std::string(name)},
                      {"proc", trimExe(process)}};
}

// The two suffixes are tested one after the other, not as alternatives: "a.EXE.exe" loses both and
// gives "a", while "a.exe.EXE" gives "a.exe".
std::string trimExe(std::string_view processName) {
    constexpr std::string_view lower = ".exe";
    constexpr std::string_view upper = ".EXE";
    if (processName.ends_with(lower)) {
        processName.remove_suffix(lower.size());
    }
    if (processName.ends_with(upper)) {
        processName.remove_suffix(upper.size());
    }
    return std::string(processName);
}

}  // namespace quorvane
