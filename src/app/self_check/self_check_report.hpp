#pragma once

// The self-check room: the checks that prove a set-up (the browser control, the automation
// helper, the call audio's way to the detector, Phone Link, the data folder), each a line of the
// report with its advice. It uses the settings, the history, the audio room and the helper's
// request interface; the shell runs it and shows the report.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

// One check: what was looked at, whether it holds, what the user can do, and the figures behind
// it for a bug report.
struct CheckItem {
    std::string id;     // "browser", "helper", "audio", "phonelink", "data"
    std::string title;  // the line's heading on the page
    bool ok = false;
    std::string advice;  // one Japanese sentence
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
};

struct SelfCheckReport {
    std::string version;
    std::string at;  // local time of the check, "YYYY-MM-DDTHH:MM:SS"
    std::vector<CheckItem> checks;

    [[nodiscard]] bool ok() const;
};

// Keys "version", "at", "ok", "checks" (each "id", "title", "ok", "advice", "details").
[[nodiscard]] nlohmann::ordered_json toJson(const CheckItem& item);
[[nodiscard]] nlohmann::ordered_json toJson(const SelfCheckReport& report);

// The report as plain text for a bug report: a heading, then "✓"/"✗", the title and the advice of
// each check with its details indented below. Telephone numbers are hidden, wherever they are.
[[nodiscard]] std::string reportText(const SelfCheckReport& report);

// `text` with every telephone number (a run of digits, spaces, hyphens and brackets that holds
// at least six digits and begins with "0" or "+", full-width digits included) replaced by
// "［番号］".
[[nodiscard]] std::string hidePhoneNumbers(std::string_view text);

}  // namespace quorvane
