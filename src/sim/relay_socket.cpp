/*
 * Wraps a Unix stream socket so that one object owns the descriptor and closes it, with -1
 * standing for none. Reads and writes retry when a signal interrupts them and report other
 * failures as system messages. The free functions identify the process at the other end: one asks
 * the kernel for its credentials, the other looks up its parent in /proc.
 */
#include "sim/relay_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace quorvane::sim {
namespace {

Error systemError(int code) {
    return Error{std::system_category().message(code)};
}

}  // namespace

RelaySocket::RelaySocket(RelaySocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RelaySocket& RelaySocket::operator=(RelaySocket&& other) noexcept {
    // Without this test a self-move would close the descriptor the object is meant to keep.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RelaySocket::~RelaySocket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<RelaySocket, Error> RelaySocket::connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL needs a byte as well, so a path that exactly fills sun_path is refused.
    if (path.size() >= sizeof(address.sun_path)) {
        return std::unexpected(Error{"socket path too long: " + path});
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Owned from here on, so the error returns below close it; the message is built from errno
    // before that happens.
    RelaySocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return std::unexpected(systemError(errno));
    }
    while (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
           0) {
        if (errno != EINTR) {
            return std::unexpected(systemError(errno));
        }
    }
    return socket;
}

std::expected<void, Error> RelaySocket::writeLine(std::string_view line) {
    std::string data(line);
    data += '\n';
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal. A send may be
        // partial, hence the offset.
        const auto n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(systemError(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<std::size_t, Error> RelaySocket::read(std::span<char> buffer) {
    for (;;) {
        const auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return std::unexpected(systemError(errno));
        }
    }
}

// Shuts down without closing: a closed number could be reused by another open while a thread still
// reads from it.
void RelaySocket::shutdown() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

// The kernel records these when the connection is set up; the peer does not supply them in its
// data.
std::optional<PeerCredentials> peerOf(const RelaySocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid};
}

std::optional<pid_t> parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return std::nullopt;
    }
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the
    // last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // For "412 (my (odd) job) S 97" the rest is " S 97", so state takes "S" and parent takes 97.
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(rest >> state >> parent)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(parent);
}

}  // namespace quorvane::sim
