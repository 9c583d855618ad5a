/*
 * Relays in lock step: one request line goes to the socket, and the next is not read from standard
 * input until one answer line has come back. An empty answer line is consumed but prints nothing,
 * so requests and answers stay paired. Before that loop the order is fixed: the check of the peer,
 * the hello, then the ready line, which is copied to standard output.
 */
#include "sim/relay_child.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/helper/line_reader.hpp"
#include "sim/relay_socket.hpp"

namespace quorvane::sim {
namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "quorvane-sim helper: %s\n", why.c_str());
    return 1;
}

// A write may take only part of the data, so each round goes on from done; EINTR repeats the same
// remainder, and any other error gives false.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A count of zero means standard input has ended and is not an error.
std::expected<std::size_t, Error> readStdin(std::span<char> buffer) {
    for (;;) {
        const auto n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return std::unexpected(Error{std::system_category().message(errno)});
        }
    }
}

}  // namespace

int runRelayChild(const std::string& socketPath, const RelayHello& hello) {
    auto socket = RelaySocket::connect(socketPath);
    if (!socket) {
        return fail("cannot reach the relay " + socketPath + ": " + socket.error().message);
    }
    // Checked before the hello goes out, so another process never sees the arguments. If the
    // parent has exited, getppid gives a different pid and this fails too.
    const auto peer = peerOf(*socket);
    if (!peer || peer->pid != ::getppid() || peer->uid != ::geteuid()) {
        return fail("the relay socket is not served by this process's parent");
    }
    if (!socket->writeLine(encodeHello(hello))) {
        return fail("the relay closed");
    }
    LineReader answers([&socket](std::span<char> buffer) { return socket->read(buffer); },
                       std::size_t{64} << 10);
    const auto ready = answers.next();
    if (!ready || !writeAll(STDOUT_FILENO, *ready + "\n")) {
        return fail("no ready line from the relay");
    }
    LineReader requests(readStdin, std::size_t{64} << 10);
    for (;;) {
        const auto request = requests.next();
        if (!request) {
            return 0;
        }
        if (!socket->writeLine(*request)) {
            return fail("the relay closed");
        }
        const auto answer = answers.next();
        if (!answer) {
            return fail("the relay closed");
        }
        if (const auto response = decodeAnswer(*answer)) {
            if (!writeAll(STDOUT_FILENO, *response + "\n")) {
                return fail("standard output closed");
            }
        }
    }
}

}  // namespace quorvane::sim
