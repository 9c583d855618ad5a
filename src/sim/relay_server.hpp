#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/error.hpp"
#include "sim/relay_protocol.hpp"
#include "sim/relay_socket.hpp"

namespace quorvane::sim {

// The program's end of the helper relay: a socket in a fresh folder that only this user may
// enter, which serves each helper process that connects with a session of its own. Only child
// processes of this process, of the same user, are served; anyone else is turned away before a
// line is read.
class RelayServer {
  public:
    using SessionFactory = std::function<std::unique_ptr<RelaySession>(const RelayHello&)>;
    using PeerCheck = std::function<bool(const PeerCredentials&)>;

    [[nodiscard]] static std::expected<std::unique_ptr<RelayServer>, Error> start(
        SessionFactory factory, PeerCheck check = childOfThisProcess);

    // The default check: the same user, and a process this process started.
    [[nodiscard]] static bool childOfThisProcess(const PeerCredentials& peer);

    // Ends every session, then removes the socket and its folder.
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    [[nodiscard]] const std::filesystem::path& socketPath() const { return socketPath_; }
    // Connections turned away by the check so far.
    [[nodiscard]] int refused() const { return refused_.load(); }

  private:
    struct Connection {
        RelaySocket socket;
        std::jthread thread;
        std::atomic<bool> done = false;
    };

    RelayServer(SessionFactory factory, PeerCheck check, std::filesystem::path folder,
                RelaySocket listener);
    void acceptLoop();
    void serve(Connection& connection);

    SessionFactory factory_;
    PeerCheck check_;
    std::filesystem::path folder_;
    std::filesystem::path socketPath_;
    RelaySocket listener_;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> refused_ = 0;
    std::mutex mu_;
    std::list<Connection> connections_;
    std::jthread acceptor_;
};

}  // namespace quorvane::sim
