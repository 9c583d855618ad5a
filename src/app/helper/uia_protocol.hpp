#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

// An element as the automation helper describes it. Coordinates are the centre of its bounding
// rectangle in physical screen pixels (0 when the rectangle is empty).
struct uiaEl {
    std::string Name;
    std::string AID;
    std::string Type;
    std::string Cls;
    std::int64_t PID = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool Offscreen = false;
    bool Enabled = false;

    friend bool operator==(const uiaEl&, const uiaEl&) = default;
};

// One response line of the helper. Keys the line lacks leave their field empty.
struct uiaResp {
    bool OK = false;
    std::string Error;
    bool Ready = false;
    std::string Lang;
    bool Found = false;
    std::string Method;
    std::optional<uiaEl> El;
    std::vector<uiaEl> Items;
    std::vector<std::string> Windows;
    std::string Acc;
    std::string Timing;
    bool Window = false;
    bool Main = false;
    bool Iconic = false;
    bool Site = false;
    bool Keypad = false;
    bool InCall = false;
    std::string CallText;
    // What the self-check shows.
    std::string PS;        // the ready line's PowerShell version
    std::string Version;   // pl_package: the installed package's version
    bool Display = false;  // pl_state: the keypad's number display
    // How long the helper took over the request, in ms (0 when it did not say).
    std::int64_t Ms = 0;
    std::string Keys;        // pl_dial: the form of the digits that worked, "char" or "keydown"
    std::string Foreground;  // a window shown: "direct", "alt", "attach" or "refused"
    std::string Dpi;         // the ready line: the DPI awareness call's result

    friend bool operator==(const uiaResp&, const uiaResp&) = default;
};

// A request to the helper: a JSON object that always holds "cmd".
using uiaRequest = nlohmann::json;

// A target addressed as a UI element: the settings' screen point has these fields.
template <typename T>
concept uiaTarget = requires(const T& point) {
    { point.UIAId } -> std::convertible_to<std::string_view>;
    { point.UIAName } -> std::convertible_to<std::string_view>;
    { point.Process } -> std::convertible_to<std::string_view>;
};

// The request of an element command: "cmd", "aid", "name" and "proc" (the process name without
// its ".exe").
[[nodiscard]] uiaRequest specReq(std::string_view cmd, std::string_view aid, std::string_view name,
                                 std::string_view process);
template <uiaTarget Point>
[[nodiscard]] uiaRequest specReq(std::string_view cmd, const Point& point) {
    return specReq(cmd, point.UIAId, point.UIAName, point.Process);
}

// Decodes a response line. Unknown keys are skipped and a value of the wrong type leaves only its
// own field empty; a line that is not a JSON object gives the empty record.
[[nodiscard]] uiaResp decodeUiaResp(std::string_view line);
[[nodiscard]] uiaEl decodeUiaEl(const nlohmann::json& value);

// The records with their JSON keys in field order, as the page receives them.
[[nodiscard]] nlohmann::ordered_json toJson(const uiaEl& el);
[[nodiscard]] nlohmann::ordered_json toJson(const uiaResp& resp);

// The value's JSON text in pure ASCII: every character outside ASCII becomes \u escapes (two, a
// surrogate pair, beyond the basic plane), so the console code pages on either side never matter.
[[nodiscard]] std::string asciiJSON(const nlohmann::json& value);

// A process name without one trailing ".exe" and then one trailing ".EXE"; other spellings of
// the suffix stay.
[[nodiscard]] std::string trimExe(std::string_view processName);

}  // namespace quorvane
