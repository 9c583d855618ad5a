/*
 * Accepts connections on one thread and serves each on a thread of its own, where a hello picks
 * the session and each later line gets one answer line. The acceptor adds to the connection list
 * under the mutex and drops finished entries as it goes. Shutdown runs in a fixed order: the
 * acceptor is joined first, then the sockets are shut down, then the serving threads are joined,
 * and last the folder is removed.
 */
#include "sim/relay_server.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/helper/line_reader.hpp"

namespace quorvane::sim {
namespace {

namespace fs = std::filesystem;

Error systemError(std::string_view what, int code) {
    return Error{std::string(what) + ": " + std::system_category().message(code)};
}

// A short base folder: socket paths are limited to about a hundred bytes.
fs::path baseFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    // The folder name and file name add 31 bytes, so a base of 60 gives a path of at most 91,
    // within the 108 that sun_path holds on Linux.
    if (error || base.string().size() > 60) {
        base = "/tmp";
    }
    return base;
}

}  // namespace

// Both parts are needed: the user must match, and /proc must name this process as the direct
// parent. A grandchild fails, and so does a process whose parent cannot be read.
bool RelayServer::childOfThisProcess(const PeerCredentials& peer) {
    return peer.uid == ::geteuid() && parentOf(peer.pid) == ::getpid();
}

std::expected<std::unique_ptr<RelayServer>, Error> RelayServer::start(SessionFactory factory,
                                                                      PeerCheck check) {
    // mkdtemp replaces the six X in place, so afterwards pattern holds the real folder name.
    std::string pattern = (baseFolder() / "quorvane-sim-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(systemError("cannot create the relay folder", errno));
    }
    const fs::path folder = pattern;
    const fs::path path = folder / "relay.sock";
    auto removeFolder = [&folder] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    };

    RelaySocket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        // Saved first, because removing the folder may overwrite errno.
        const int code = errno;
        removeFolder();
        return std::unexpected(systemError("cannot create the relay socket", code));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        removeFolder();
        return std::unexpected(Error{"relay socket path too long: " + text});
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // The socket is already listening when start returns, so a helper may connect at once, even
    // before the acceptor thread runs.
    if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener.fd(), 8) != 0) {
        const int code = errno;
        removeFolder();
        return std::unexpected(systemError("cannot listen on " + text, code));
    }
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<RelayServer>(
        new RelayServer(std::move(factory), std::move(check), folder, std::move(listener)));
}

RelayServer::RelayServer(SessionFactory factory, PeerCheck check, std::filesystem::path folder,
                         RelaySocket listener)
    : factory_(std::move(factory)),
      check_(std::move(check)),
      folder_(std::move(folder)),
      socketPath_(folder_ / "relay.sock"),
      listener_(std::move(listener)) {
    // Started in the body, once all members are set up, because the loop uses the listener, the
    // check and the list straight away.
    acceptor_ = std::jthread([this] { acceptLoop(); });
}

RelayServer::~RelayServer() {
    stopping_ = true;
    // Wakes the blocked accept.
    listener_.shutdown();
    // Assigning an empty jthread joins the old one. After this no connection can be added, so the
    // walks below see the whole list.
    acceptor_ = {};
    {
        std::lock_guard lock(mu_);
        for (Connection& connection : connections_) {
            connection.socket.shutdown();
        }
    }
    // The shutdown above ends a blocked read, so these joins wait only for a session still working
    // on an answer.
    for (Connection& connection : connections_) {
        connection.thread = {};
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void RelayServer::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // shut down
        }
        RelaySocket socket(fd);
        const auto peer = peerOf(socket);
        // The count also takes in connections whose credentials cannot be read and those accepted
        // while stopping. The local socket closes at the end of the round.
        if (stopping_ || !peer || !check_(*peer)) {
            ++refused_;
            continue;
        }
        std::lock_guard lock(mu_);
        // Erasing an entry joins its thread, which is quick because done is the last thing that
        // thread sets.
        connections_.remove_if([](Connection& c) { return c.done.load(); });
        // The thread keeps a reference to its entry; a std::list leaves that valid while others
        // are added or removed.
        Connection& connection = connections_.emplace_back();
        connection.socket = std::move(socket);
        connection.thread = std::jthread([this, &connection] {
            serve(connection);
            connection.done = true;
        });
    }
}

// Runs on the connection's own thread, so the factory may be called from several threads at once.
// The session belongs to this call and is destroyed when it returns.
void RelayServer::serve(Connection& connection) {
    RelaySocket& socket = connection.socket;
    LineReader reader([&socket](std::span<char> buffer) { return socket.read(buffer); },
                      std::size_t{64} << 10);
    const auto hello = reader.next();
    if (!hello) {
        return;
    }
    const auto decoded = decodeHello(*hello);
    // The error line takes the place of the ready line, so the relay child copies it to standard
    // output.
    if (!decoded) {
        (void)socket.writeLine(R"({"ok":false,"error":"relay: no hello"})");
        return;
    }
    const std::unique_ptr<RelaySession> session = factory_(*decoded);
    if (!socket.writeLine(session->readyLine())) {
        return;
    }
    for (;;) {
        const auto line = reader.next();
        if (!line) {
            return;
        }
        // A request without a response still gets an empty line, since the child waits for one
        // line per request.
        if (!socket.writeLine(encodeAnswer(session->answer(*line)))) {
            return;
        }
    }
}

}  // namespace quorvane::sim
