/*
 * Serves one page, its calls and its scripts over loopback HTTP, with one thread that accepts
 * connections and a further thread for each connection. Page functions do not run on those
 * threads: they are queued as tasks, and run() takes the tasks one at a time on its caller's
 * thread. A call blocks its connection thread until its task has produced the answer, while a
 * script is copied to each open event stream and sent by that stream's own thread. Page data,
 * tasks, streams and connections each have their own mutex.
 */
#include "platform/local_web_host.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bridge_script.hpp"
#include "platform/http_head.hpp"
#include "platform/unique_fd.hpp"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto keepAliveEvery = std::chrono::seconds(15);

// Reads errno, so it must be called straight after the failed call, before another one can change
// the value.
Error systemError(std::string_view what) {
    return Error{std::string(what) + ": " + std::strerror(errno)};
}

int remainingMs(Clock::time_point deadline) {
    // Rounded up, so that a wait that returns for the time-out really is past the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline that has passed gives 0, which makes poll() check once and return; a negative
    // value would make it wait without limit. With 1.2 ms left the result is 2.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        // poll() also reports a hang-up or a socket error this way, so true means that the next
        // send or recv has something to tell, not that it will succeed.
        if (n > 0) {
            return true;
        }
        // After a signal the loop goes round again with the time left until the same deadline, so
        // signals cannot lengthen the wait.
        if (n < 0 && errno != EINTR) {
            return false;
        }
        if (n == 0 && Clock::now() >= deadline) {
            return false;
        }
    }
}

// The time-out covers the whole of the data, but is looked at only when the socket's buffer is
// full. MSG_DONTWAIT makes that case return EAGAIN instead of blocking, and MSG_NOSIGNAL turns a
// closed peer into an error instead of a SIGPIPE, which would end the program by default.
bool sendAll(int fd, std::string_view data, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline)) {
            continue;
        }
        return false;
    }
    return true;
}

// Reads what is there into `into`, waiting until the deadline; false on end, error or time-out.
bool receiveSome(int fd, std::string& into, std::size_t most, Clock::time_point deadline) {
    if (!waitFor(fd, POLLIN, deadline)) {
        return false;
    }
    char buffer[16 * 1024];
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, most), MSG_DONTWAIT);
    // Zero is the end of the input. An interrupted or empty read counts as success with nothing
    // added, so callers must loop on what they have received and not on the result alone.
    if (n <= 0) {
        return n < 0 && (errno == EINTR || errno == EAGAIN);
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// The length is counted in bytes of the body. "Connection: close" matches serve(), which handles
// one request and then lets the socket be shut down.
std::string response(int status, std::string_view reason, std::string_view type,
                     std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: " + std::string(type) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out +=
        "Cache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "X-Frame-Options: DENY\r\n"
        "Referrer-Policy: no-referrer\r\n"
        "Connection: close\r\n\r\n";
    out += body;
    return out;
}

std::string refusal(int status, std::string_view reason) {
    return response(status, reason, "text/plain; charset=utf-8", reason);
}

// One script as a server-sent event; each of its lines becomes a data line.
std::string asEvent(std::string_view script) {
    // The script "a\r\nb" becomes "data: a\ndata: b\n\n"; the browser joins the data lines with a
    // line feed again, and the blank line ends the event.
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const auto end = script.find_first_of("\r\n", start);
        out += "data: ";
        out += script.substr(start, end == std::string_view::npos ? end : end - start);
        out += '\n';
        if (end == std::string_view::npos) {
            break;
        }
        // A CR LF pair is skipped as one break, or it would add an empty line to the script. In
        // "a\r\nb" the break is at 1 and the next line starts at 3.
        start = end + (script.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    out += '\n';
    return out;
}

// The bridge goes in right behind the opening head tag, so that its functions exist before scripts
// further down the page run. Without such a tag it goes in front of everything.
std::string withBridge(const std::string& html, const std::string& script) {
    const std::string tag = "<script>\n" + script + "</script>\n";
    // Only the search uses the lowered copy. It is lowered byte by byte and keeps its length, so a
    // position found in it is valid in html too.
    std::string lowered = html;
    std::ranges::transform(lowered, lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto head = lowered.find("<head");
    if (head != std::string::npos) {
        const auto close = lowered.find('>', head);
        if (close != std::string::npos) {
            return html.substr(0, close + 1) + "\n" + tag + html.substr(close + 1);
        }
    }
    return tag + html;
}

class HttpWebHost final : public LocalWebHost {
  public:
    HttpWebHost(UniqueFd listener, std::uint16_t port, std::string token, LocalWebHostLimits limits)
        : listener_(std::move(listener)), port_(port), token_(std::move(token)), limits_(limits) {
        // Requests must match these two strings exactly, so the port has to be the one really
        // bound, never the 0 that was asked for.
        origin_ = "http://127.0.0.1:" + std::to_string(port_);
        host_ = "127.0.0.1:" + std::to_string(port_);
    }

    ~HttpWebHost() override { destroy(); }

    std::expected<void, Error> start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return std::unexpected(systemError("pipe"));
        }
        // The pipe must be in place before the thread starts, because acceptLoop() polls its read
        // end. destroy() writes a byte to the other end to cut that poll short.
        wakeRead_ = UniqueFd(fds[0]);
        wakeWrite_ = UniqueFd(fds[1]);
        acceptor_ = std::thread([this] { acceptLoop(); });
        return {};
    }

    std::string address() const override { return origin_ + "/?t=" + token_; }
    std::uint16_t port() const override { return port_; }
    std::string token() const override { return token_; }

    void bind(const std::string& name, PageFunction function) override {
        std::lock_guard lock(pageMu_);
        // Binding a name again replaces its function but leaves its single entry in names_, so the
        // bridge script does not list it twice.
        if (!functions_.contains(name)) {
            names_.push_back(name);
        }
        functions_[name] = std::move(function);
    }

    void setHtml(std::string html) override {
        std::lock_guard lock(pageMu_);
        html_ = std::move(html);
    }

    void queueScript(std::string script) override {
        // A script takes its turn in the task queue, so it reaches the streams after the work
        // dispatched before it, and only while run() is running.
        dispatch([this, script = std::move(script)] { broadcast(script); });
    }

    void dispatch(std::function<void()> work) override {
        {
            std::lock_guard lock(taskMu_);
            if (destroyed_) {
                return;
            }
            tasks_.push_back(std::move(work));
        }
        taskCv_.notify_one();
    }

    void setMinSize(WindowSize) override {}  // the browser's window is the user's

    void run() override {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(taskMu_);
                taskCv_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
                // Checked before the queue, so tasks still waiting when close() is called are not
                // run.
                if (closed_) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs without taskMu_, so a task may itself call dispatch(), queueScript() or
            // close().
            task();
        }
    }

    // Only makes run() return. The acceptor and the connections go on until destroy().
    void close() override {
        {
            std::lock_guard lock(taskMu_);
            closed_ = true;
        }
        taskCv_.notify_all();
    }

    void destroy() override {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(taskMu_);
            // The destructor calls destroy() again after an explicit call; the second call stops
            // here.
            if (destroyed_) {
                return;
            }
            destroyed_ = true;
            closed_ = true;
            dropped.swap(tasks_);
        }
        taskCv_.notify_all();
        dropped.clear();  // calls waiting on these are answered as broken
        // Set before streamMu_ is taken. stream() checks it under that mutex before it registers,
        // so a new stream either sees the flag and leaves or is in the list below and gets ended.
        stopping_ = true;
        {
            std::lock_guard lock(streamMu_);
            for (auto& stream : streams_) {
                std::lock_guard s(stream->mu);
                stream->ended = true;
                stream->cv.notify_all();
            }
        }
        // If start() failed there is neither a pipe to write to nor a thread to join, which the
        // two checks here allow for.
        if (wakeWrite_.get() >= 0) {
            const char byte = 0;
            [[maybe_unused]] auto ignored = ::write(wakeWrite_.get(), &byte, 1);
        }
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        std::lock_guard lock(connMu_);
        // Every socket is shut down before the first join, so that blocked reads and sends all
        // fail at once instead of running into their time-outs one after another.
        for (auto& conn : conns_) {
            ::shutdown(conn->fd.get(), SHUT_RDWR);
        }
        for (auto& conn : conns_) {
            if (conn->thread.joinable()) {
                conn->thread.join();
            }
        }
        conns_.clear();
        listener_.reset();
    }

  private:
    // Owned by conns_. The thread uses its own Connection through a raw pointer, so an entry may
    // be removed only after its thread has been joined.
    struct Connection {
        UniqueFd fd;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> headRead{false};  // the whole request head has arrived
        bool evicted = false;               // shut down to make room; under connMu_
    };

    // The mailbox between broadcast(), which fills it on the thread of run(), and stream(), which
    // empties it on the connection's thread. mu guards the other fields.
    struct Stream {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::string> scripts;
        bool ended = false;
    };

    // Only streams open at this moment get the script. The lock order is streamMu_ first, then the
    // stream's own mu, as in destroy(); stream() never holds both at once.
    void broadcast(const std::string& script) {
        std::lock_guard lock(streamMu_);
        for (auto& stream : streams_) {
            std::lock_guard s(stream->mu);
            if (stream->scripts.size() >= limits_.maxQueuedScripts) {
                stream->ended = true;  // a reader this far behind has gone
            } else {
                stream->scripts.push_back(script);
            }
            stream->cv.notify_all();
        }
    }

    void acceptLoop() {
        while (!stopping_) {
            pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
            // The limit of one second lets finished connections be joined even when no new client
            // comes.
            const int n = ::poll(fds, 2, 1000);
            reapFinished();
            if (stopping_) {
                return;
            }
            if (n <= 0 || !(fds[0].revents & POLLIN)) {
                continue;
            }
            UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0) {
                continue;
            }
            std::lock_guard lock(connMu_);
            // The refusal gets only 100 ms because it is sent from the accepting thread with
            // connMu_ held, where a slow client would hold up all new ones.
            if (!makeRoomLocked()) {
                (void)sendAll(client.get(), refusal(503, "Service Unavailable"),
                              std::chrono::milliseconds(100));
                continue;
            }
            auto conn = std::make_unique<Connection>();
            conn->fd = std::move(client);
            // The object stays at this address when its unique_ptr moves into the list, so the
            // thread can keep the pointer.
            Connection* raw = conn.get();
            conn->thread = std::thread([this, raw] {
                serve(raw->fd.get(), raw->headRead);
                ::shutdown(raw->fd.get(), SHUT_RDWR);
                // Must come last: once it is set, reapFinished() joins the thread and frees the
                // Connection.
                raw->done = true;
            });
            conns_.push_back(std::move(conn));
        }
    }

    // Whether a new connection may be served. When every slot is taken, the oldest connection
    // still sending its head gives way: the page sends each request whole, so only a client that
    // trickles its bytes (or has stalled) is ever that slow, and such clients must not be able to
    // keep the page out by holding every slot until their time-out.
    bool makeRoomLocked() {
        std::size_t active = 0;
        Connection* oldestPending = nullptr;
        for (auto& conn : conns_) {
            if (conn->done || conn->evicted) {
                continue;
            }
            ++active;
            // conns_ is in order of arrival, so the first match is the oldest.
            if (!oldestPending && !conn->headRead) {
                oldestPending = conn.get();
            }
        }
        if (active < limits_.maxConnections) {
            return true;
        }
        if (!oldestPending) {
            return false;
        }
        // Its thread sees the end of the input and leaves without an answer.
        ::shutdown(oldestPending->fd.get(), SHUT_RDWR);
        // Keeps the connection out of later counts while its thread is still ending, so it neither
        // takes up a slot nor gets picked a second time.
        oldestPending->evicted = true;
        return true;
    }

    void reapFinished() {
        std::lock_guard lock(connMu_);
        for (auto it = conns_.begin(); it != conns_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = conns_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Host must be present and equal, while Origin and Sec-Fetch-Site are judged only when sent,
    // since a browser may leave them out when the user opens the address directly.
    [[nodiscard]] bool ownOrigin(const HttpHead& head) const {
        const auto host = head.headers.find("host");
        if (host == head.headers.end() || host->second != host_) {
            return false;  // also what defeats a foreign name bound to 127.0.0.1
        }
        if (const auto origin = head.headers.find("origin");
            origin != head.headers.end() && origin->second != origin_) {
            return false;
        }
        // Browsers send "none" for an address the user opened and "same-origin" for the page's own
        // requests.
        if (const auto site = head.headers.find("sec-fetch-site");
            site != head.headers.end() && site->second != "same-origin" && site->second != "none") {
            return false;
        }
        return true;
    }

    // The page and the event stream take the token from the query, because neither opening an
    // address nor a browser's EventSource can set a header of its own. Calls use a header instead.
    [[nodiscard]] bool queryToken(const HttpHead& head) const {
        const auto t = head.query.find("t");
        return t != head.query.end() && sameSecret(t->second, token_);
    }

    void serve(int fd, std::atomic<bool>& headRead) {
        const auto send = [&](std::string_view text) {
            return sendAll(fd, text, limits_.readTimeout);
        };
        // One deadline for the whole head: bytes that trickle in do not extend it.
        const auto deadline = Clock::now() + limits_.readTimeout;
        std::string received;
        std::optional<std::size_t> headEnd;
        while (!(headEnd = httpHeadEnd(received))) {
            // Stops at maxHead bytes without an end of the head. It also keeps the amount asked
            // for below above zero, since a read of 0 bytes would look like the end of the input.
            if (received.size() >= limits_.maxHead) {
                send(refusal(431, "Request Header Fields Too Large"));
                return;
            }
            if (!receiveSome(fd, received, limits_.maxHead - received.size(), deadline)) {
                // A failure before the deadline means that the client has gone or was shut down to
                // make room, so nobody is left to answer.
                if (Clock::now() >= deadline) {
                    send(refusal(408, "Request Timeout"));
                }
                return;
            }
        }
        // From here on makeRoomLocked() no longer picks this connection to give way.
        headRead = true;
        if (*headEnd > limits_.maxHead) {
            send(refusal(431, "Request Header Fields Too Large"));
            return;
        }
        const auto head = parseHttpHead(std::string_view(received).substr(0, *headEnd));
        if (!head) {
            send(refusal(400, "Bad Request"));
            return;
        }
        // Comes before the paths are looked at, so it holds for each of them.
        if (!ownOrigin(*head)) {
            send(refusal(403, "Forbidden"));
            return;
        }
        if (head->path == "/" || head->path == "/index.html") {
            if (head->method != "GET") {
                send(refusal(405, "Method Not Allowed"));
            } else if (!queryToken(*head)) {
                send(refusal(403, "Forbidden"));
            } else {
                send(response(200, "OK", "text/html; charset=utf-8", page()));
            }
            return;
        }
        if (head->path == "/events") {
            if (head->method != "GET") {
                send(refusal(405, "Method Not Allowed"));
            } else if (!queryToken(*head)) {
                send(refusal(403, "Forbidden"));
            } else {
                stream(fd);
            }
            return;
        }
        if (head->path == "/call") {
            if (head->method != "POST") {
                send(refusal(405, "Method Not Allowed"));
                return;
            }
            // Checked before the body is read, so that a request without the token cannot make the
            // host buffer up to maxBody bytes.
            const auto token = head->headers.find("x-quorvane-token");
            if (token == head->headers.end() || !sameSecret(token->second, token_)) {
                send(refusal(403, "Forbidden"));
                return;
            }
            // The reads for the head may have taken in the start of the body. With a head of 200
            // bytes and 500 received, the body begins with 300 bytes.
            std::string body = received.substr(*headEnd);
            if (!readBody(fd, *head, body, send)) {
                return;
            }
            send(call(body));
            return;
        }
        send(refusal(404, "Not Found"));
    }

    template <typename Send>
    bool readBody(int fd, const HttpHead& head, std::string& body, Send& send) {
        // Only a body of announced length is read; a chunked one is refused.
        if (head.headers.contains("transfer-encoding")) {
            send(refusal(411, "Length Required"));
            return false;
        }
        const auto length = head.headers.find("content-length");
        // An empty value would make stoull throw, and 12 digits at most keep the number far inside
        // its range. 999999999999 passes here and then fails against the default maxBody.
        if (length == head.headers.end() || length->second.empty() || length->second.size() > 12 ||
            !std::ranges::all_of(length->second, [](char c) { return c >= '0' && c <= '9'; })) {
            send(refusal(411, "Length Required"));
            return false;
        }
        const std::size_t size = std::stoull(length->second);
        if (size > limits_.maxBody) {
            send(refusal(413, "Content Too Large"));
            return false;
        }
        const auto deadline = Clock::now() + limits_.readTimeout;
        while (body.size() < size) {
            if (!receiveSome(fd, body, size - body.size(), deadline)) {
                if (Clock::now() >= deadline) {
                    send(refusal(408, "Request Timeout"));
                }
                return false;
            }
        }
        // The loop never asks for more than is missing, so surplus bytes can only have come in
        // together with the head.
        if (body.size() > size) {
            send(refusal(400, "Bad Request"));  // one request per connection
            return false;
        }
        return true;
    }

    // Built anew for each request, so a reload picks up the functions and the HTML set since the
    // last one.
    std::string page() {
        std::lock_guard lock(pageMu_);
        return withBridge(html_, httpBridgeScript(names_, token_));
    }

    std::string call(const std::string& body) {
        const auto request = parsePageCall(body);
        if (!request) {
            return refusal(400, "Bad Request");
        }
        // The function is copied so that pageMu_ is free while this thread waits. Otherwise a page
        // function that calls bind() or setHtml() would wait for the mutex while this thread waits
        // for its answer.
        PageFunction function;
        {
            std::lock_guard lock(pageMu_);
            const auto found = functions_.find(request->name);
            if (found == functions_.end()) {
                return refusal(404, "Not Found");
            }
            function = found->second;
        }
        // A std::function must be copyable and a promise can only be moved, so the task holds it
        // through a shared_ptr.
        auto answer = std::make_shared<std::promise<PageResult>>();
        auto result = answer->get_future();
        dispatch([answer, function = std::move(function), args = request->args] {
            answer->set_value(function(args));
        });
        try {
            return response(200, "OK", "application/json; charset=utf-8", callAnswer(result.get()));
        } catch (const std::future_error&) {
            return refusal(503, "Service Unavailable");  // the window went away first
        }
    }

    void stream(int fd) {
        auto mine = std::make_shared<Stream>();
        {
            std::lock_guard lock(streamMu_);
            if (stopping_) {
                return;
            }
            // Registered before the response head is sent, so scripts broadcast in the meantime
            // wait in the mailbox and follow the head.
            streams_.push_back(mine);
        }
        // There is no Content-Length, since the answer goes on for as long as the stream is open.
        bool open = sendAll(fd,
                            "HTTP/1.1 200 OK\r\n"
                            "Content-Type: text/event-stream; charset=utf-8\r\n"
                            "Cache-Control: no-store\r\n"
                            "X-Content-Type-Options: nosniff\r\n"
                            "Connection: keep-alive\r\n\r\n"
                            ": open\n\n",
                            limits_.readTimeout);
        while (open) {
            std::deque<std::string> batch;
            {
                std::unique_lock lock(mine->mu);
                mine->cv.wait_for(lock, keepAliveEvery,
                                  [&] { return mine->ended || !mine->scripts.empty(); });
                // Comes before the queue is looked at: a stream that has been ended drops the
                // scripts it still holds.
                if (mine->ended) {
                    break;
                }
                // Takes all that is waiting in one go and frees the mutex before sending, so a
                // slow reader does not block broadcast().
                batch.swap(mine->scripts);
            }
            std::string out;
            for (const auto& script : batch) {
                out += asEvent(script);
            }
            if (out.empty()) {
                out = ": keep-alive\n\n";  // finds readers that have gone
            }
            open = sendAll(fd, out, limits_.readTimeout);
        }
        // Reached however the loop ended, so a reader that has gone gets no further scripts.
        std::lock_guard lock(streamMu_);
        std::erase(streams_, mine);
    }

    UniqueFd listener_;
    const std::uint16_t port_;
    const std::string token_;
    const LocalWebHostLimits limits_;
    std::string origin_;
    std::string host_;

    // Guards the three fields below, which the host's caller changes while connection threads read
    // them.
    std::mutex pageMu_;
    std::map<std::string, PageFunction> functions_;
    std::vector<std::string> names_;
    std::string html_;

    // Guards the queue and the two flags below; a change to what run() waits for is followed by a
    // notification on taskCv_.
    std::mutex taskMu_;
    std::condition_variable taskCv_;
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;
    bool destroyed_ = false;

    std::mutex streamMu_;
    std::vector<std::shared_ptr<Stream>> streams_;

    // Atomic because acceptLoop() reads it without a lock.
    std::atomic<bool> stopping_{false};
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    std::thread acceptor_;
    std::mutex connMu_;
    std::list<std::unique_ptr<Connection>> conns_;
};

}  // namespace

std::expected<std::string, Error> randomToken() {
    unsigned char bytes[32];
    std::size_t have = 0;
    // getrandom() may be interrupted or return fewer bytes than asked for, so the loop goes on
    // from where it stopped.
    while (have < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(systemError("getrandom"));
        }
        have += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // The high half comes first: the byte 0xA7 becomes "a7".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::expected<std::shared_ptr<LocalWebHost>, Error> startLocalWebHost(LocalWebHostLimits limits) {
    auto token = randomToken();
    if (!token) {
        return std::unexpected(token.error());
    }
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        return std::unexpected(systemError("socket"));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to the loopback address only, so other machines cannot connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the system chooses
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 64) != 0) {
        return std::unexpected(systemError("bind"));
    }
    socklen_t length = sizeof address;
    // Asks for the port the system chose. It comes back in network byte order, hence ntohs()
    // below.
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(systemError("getsockname"));
    }
    auto host = std::make_shared<HttpWebHost>(std::move(listener), ntohs(address.sin_port),
                                              std::move(*token), limits);
    // On failure the last reference to the host goes here, and its destructor cleans up what
    // start() left behind.
    if (auto started = host->start(); !started) {
        return std::unexpected(started.error());
    }
    return host;
}

}  // namespace quorvane
