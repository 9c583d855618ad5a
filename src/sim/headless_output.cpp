/*
 * Prints the log lines of a run without a window: HeadlessPage picks them out of the page's
 * scripts, and LinePrinter writes each under a lock.
 */
#include "sim/headless_output.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::sim {
namespace {

constexpr std::string_view kAddLog = "window.addLog && addLog(";

}  // namespace

void LinePrinter::print(std::string_view line) {
    std::lock_guard lock(mu_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

void HeadlessPage::queueScript(std::string script) {
    if (!script.starts_with(kAddLog) || !script.ends_with(")")) {
        return;
    }
    // `window.addLog && addLog("hi")` leaves `"hi"`, quotes included, to be parsed as JSON.
    const std::string_view argument =
        std::string_view(script).substr(kAddLog.size(), script.size() - kAddLog.size() - 1);
    // Malformed JSON gives a discarded value instead of an exception.
    const auto value = nlohmann::json::parse(argument, nullptr, false);
    if (value.is_string()) {
        printer_.print(value.get<std::string>());
    }
}

}  // namespace quorvane::sim
