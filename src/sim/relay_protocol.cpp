/*
 * Turns the hello into one line of JSON and back, and maps a missing response to an empty line and
 * back.
 */
#include "sim/relay_protocol.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::sim {

namespace {
constexpr int kRelayVersion = 1;
}

std::string encodeHello(const RelayHello& hello) {
    const nlohmann::ordered_json line = {
        {"relay", kRelayVersion}, {"proc", hello.procName}, {"title", hello.titlePart}};
    // No indentation keeps the JSON on one line, and line breaks inside the strings come out
    // escaped, so the hello cannot split in two.
    return line.dump(-1, ' ', true);
}

std::optional<RelayHello> decodeHello(std::string_view line) {
    // With exceptions off, text that is not JSON gives a discarded value, which is no object and
    // so is refused below.
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto relay = value.find("relay");
    const auto proc = value.find("proc");
    const auto title = value.find("title");
    if (relay == value.end() || *relay != kRelayVersion || proc == value.end() ||
        !proc->is_string() || title == value.end() || !title->is_string()) {
        return std::nullopt;
    }
    return RelayHello{proc->get<std::string>(), title->get<std::string>()};
}

// A response that is itself an empty string would be decoded as none.
std::string encodeAnswer(const std::optional<std::string>& response) {
    return response.value_or(std::string());
}

std::optional<std::string> decodeAnswer(std::string_view line) {
    if (line.empty()) {
        return std::nullopt;
    }
    return std::string(line);
}

}  // namespace quorvane::sim
