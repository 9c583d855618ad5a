#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/error.hpp"
#include "platform/web_host.hpp"

namespace quorvane {

// Limits of the local host's HTTP handling; tests shorten the time-outs.
struct LocalWebHostLimits {
    std::size_t maxHead = 16 * 1024;
    std::size_t maxBody = 64 * 1024 * 1024;  // a settings record with many announcements
    std::chrono::milliseconds readTimeout{10'000};
    std::size_t maxConnections = 32;
    std::size_t maxQueuedScripts = 10'000;  // per event stream; a stream that lags more is closed
};

// The window of a program without a desktop browser control: the page is served on 127.0.0.1 at
// a port the system chooses, to be opened in any browser. Calls arrive as POSTs to /call, scripts
// leave as the server-sent events of /events. Every request must carry the run's random token
// (the page's address holds it; the page sends it with each call) and must name the page's own
// origin in Host and, when present, Origin, so that neither another local program nor another
// web page can drive the bridge. Only available where POSIX sockets are.
class LocalWebHost : public WebHost {
  public:
    // The page's address, with the token: "http://127.0.0.1:<port>/?t=<token>".
    [[nodiscard]] virtual std::string address() const = 0;
    [[nodiscard]] virtual std::uint16_t port() const = 0;
    [[nodiscard]] virtual std::string token() const = 0;
};

// Opens the listening socket and starts serving; functions may be bound until run() is called.
[[nodiscard]] std::expected<std::shared_ptr<LocalWebHost>, Error> startLocalWebHost(
    LocalWebHostLimits limits = {});

// 32 bytes of the system's random source as 64 hexadecimal digits.
[[nodiscard]] std::expected<std::string, Error> randomToken();

}  // namespace quorvane
