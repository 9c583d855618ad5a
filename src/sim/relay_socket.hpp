#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"

// The local socket both ends of the helper relay use: a stream socket at a path in a folder
// only this user can enter, and the credentials of the process at the other end.
namespace quorvane::sim {

class RelaySocket {
  public:
    RelaySocket() = default;
    explicit RelaySocket(int fd) : fd_(fd) {}
    RelaySocket(RelaySocket&& other) noexcept;
    RelaySocket& operator=(RelaySocket&& other) noexcept;
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;
    ~RelaySocket();

    [[nodiscard]] static std::expected<RelaySocket, Error> connect(const std::string& path);

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }

    // Writes the line and a LF. Never raises SIGPIPE.
    [[nodiscard]] std::expected<void, Error> writeLine(std::string_view line);
    // What has arrived, waiting for at least one byte; zero at the end.
    [[nodiscard]] std::expected<std::size_t, Error> read(std::span<char> buffer);
    // Wakes a read blocked in another thread; the socket stays open until destroyed.
    void shutdown();

  private:
    int fd_ = -1;
};

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

[[nodiscard]] std::optional<PeerCredentials> peerOf(const RelaySocket& socket);

// The parent of a process, from /proc; none when it cannot be read.
[[nodiscard]] std::optional<pid_t> parentOf(pid_t pid);

}  // namespace quorvane::sim
