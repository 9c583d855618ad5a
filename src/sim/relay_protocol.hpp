#pragma once

#include <optional>
#include <string>
#include <string_view>

// The relay between the helper process that the program starts and the simulated Phone Link in
// the program itself. The helper process passes every line of its standard input to the relay
// socket and writes every answer to its standard output, so that the program's helper client
// talks to a real child process exactly as it talks to the PowerShell helper:
//   helper → program: one hello line with the helper's arguments, then each request line as
//                     it came;
//   program → helper: the ready line, then one line per request line: the response, or an
//                     empty line when the request gets none (a line of white space only).
namespace quorvane::sim {

// The arguments the helper was started with.
struct RelayHello {
    std::string procName;
    std::string titlePart;

    friend bool operator==(const RelayHello&, const RelayHello&) = default;
};

[[nodiscard]] std::string encodeHello(const RelayHello& hello);
// None when the line is not a hello of this relay.
[[nodiscard]] std::optional<RelayHello> decodeHello(std::string_view line);

[[nodiscard]] std::string encodeAnswer(const std::optional<std::string>& response);
[[nodiscard]] std::optional<std::string> decodeAnswer(std::string_view line);

// What answers one helper process.
class RelaySession {
  public:
    virtual ~RelaySession() = default;
    [[nodiscard]] virtual std::string readyLine() const = 0;
    [[nodiscard]] virtual std::optional<std::string> answer(std::string_view line) = 0;
};

}  // namespace quorvane::sim
