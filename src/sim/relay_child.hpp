#pragma once

#include <string>

#include "sim/relay_protocol.hpp"

namespace quorvane::sim {

// The helper process's part: connects to the relay socket of its parent (and only its parent:
// a socket served by any other process is left at once), sends the hello, then passes standard
// input to the socket and the answers to standard output until standard input ends. The exit
// code is 0 then, 1 when the relay fails; the reason goes to standard error.
[[nodiscard]] int runRelayChild(const std::string& socketPath, const RelayHello& hello);

}  // namespace quorvane::sim
