#pragma once

// A tiny HTTP client over POSIX sockets for tests of the local web host: it sends exactly the
// bytes it is given, so that tests control every header.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::testing {

class HttpConnection {
  public:
    explicit HttpConnection(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HttpConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    [[nodiscard]] bool connected() const { return fd_ >= 0; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until `until` appears in what was received (kept in received()), the peer closes, or
    // the time-out passes. True when the text appeared.
    bool readUntil(std::string_view until,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received_.find(until) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return received_.find(until) != std::string::npos;
            }
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until the peer closes; the whole response.
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        while (!closed_ && readUntil("\x01never\x02", timeout)) {
        }
        return received_;
    }

    [[nodiscard]] const std::string& received() const { return received_; }
    [[nodiscard]] bool closed() const { return closed_; }

  private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

struct HttpAnswer {
    int status = 0;
    std::string body;
};

inline HttpAnswer parseAnswer(const std::string& text) {
    HttpAnswer answer;
    if (text.starts_with("HTTP/1.1 ")) {
        answer.status = std::stoi(text.substr(9, 3));
    }
    const auto end = text.find("\r\n\r\n");
    if (end != std::string::npos) {
        answer.body = text.substr(end + 4);
    }
    return answer;
}

// Sends one request and returns the answer once the host closes the connection.
inline HttpAnswer exchange(std::uint16_t port, const std::string& request) {
    HttpConnection connection(port);
    if (!connection.connected() || !connection.send(request)) {
        return {};
    }
    return parseAnswer(connection.readAll());
}

// A POST of a call as the page sends it, with the page's own headers.
inline std::string callRequest(std::uint16_t port, std::string_view token, std::string_view body,
                               std::string_view extraHeaders = "") {
    const std::string origin = "127.0.0.1:" + std::to_string(port);
    std::string request = "POST /call HTTP/1.1\r\nHost: " + origin + "\r\nOrigin: http://" +
                          origin + "\r\nContent-Type: application/json\r\n";
    if (!token.empty()) {
        request += "X-Quorvane-Token: " + std::string(token) + "\r\n";
    }
    request += std::string(extraHeaders);
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    return request;
}

}  // namespace quorvane::testing
