/*
 * Exercises the local web host over real connections: the fixture starts a host, gives it a page
 * and one bound function, and runs it on a thread of its own. A call travels from an HTTP client
 * through the host to that function on the window thread, which logs it, and the result comes back
 * as JSON; scripts travel the other way as events. The tests compare status codes and bodies with
 * the log, which has to stay empty when requests are refused. Tests that need other limits first
 * close, join and destroy the fixture's host, then start another in its place.
 */
#include "platform/local_web_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"

namespace quorvane {
namespace {

using testing::callRequest;
using testing::exchange;
using testing::HttpConnection;

// A host whose window thread runs for the whole test; the function "note" records its argument
// and the thread it ran on.
class LocalWebHostTest : public ::testing::Test {
  protected:
    void SetUp() override { startHost({}); }

    // The page and the function are in place before the window thread enters run(), so no request
    // can meet a half-prepared host. A failed start leaves only this function: during SetUp that
    // also skips the test body, and host stays null for TearDown.
    void startHost(LocalWebHostLimits limits) {
        auto started = startLocalWebHost(limits);
        ASSERT_TRUE(started) << started.error().message;
        host = *started;
        host->setHtml("<!doctype html><html><head><title>t</title></head><body>page</body></html>");
        host->bind("note", [this](const nlohmann::json& args) -> PageResult {
            // The new value includes this call, so two overlapping calls would make one of them
            // see 2.
            const int active = ++running;
            maxRunning = std::max(maxRunning.load(), active);
            // Stretches each call so that an overlap has time to show; with an instant body, two
            // calls at once could easily go unnoticed.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                std::lock_guard lock(mu);
                notes.push_back(args.dump());
                threads.push_back(std::this_thread::get_id());
            }
            --running;
            // The failure comes after the logging, so a call that returns an error still counts as
            // one that ran.
            if (args.size() == 1 && args[0] == "fail") {
                return std::unexpected(Error{"だめでした"});
            }
            return nlohmann::json{{"echo", args}};
        });
        // windowThread is set before run() starts, and so before this thread can serve a call; the
        // test compares against it after calls have been answered.
        window = std::thread([this] {
            windowThread = std::this_thread::get_id();
            host->run();
        });
    }

    // The order matters: close() lets run() return, join() waits for that, and destroy() comes
    // last because the window thread uses the host until then. The checks cover a start that
    // failed.
    void TearDown() override {
        if (host) {
            host->close();
        }
        if (window.joinable()) {
            window.join();
        }
        if (host) {
            host->destroy();
        }
    }

    // The Host value the server accepts. The port is read afresh each time because a restarted
    // host may listen on another one.
    std::string own() const { return "127.0.0.1:" + std::to_string(host->port()); }

    // Returns a copy taken under the lock, so the comparison works on a fixed list. Do not call it
    // while holding mu, which is not recursive.
    std::vector<std::string> notesSoFar() {
        std::lock_guard lock(mu);
        return notes;
    }

    std::shared_ptr<LocalWebHost> host;
    std::thread window;
    std::thread::id windowThread;
    // Guards notes and threads, which the window thread fills while the test thread reads; the two
    // counters are atomic and do without it.
    std::mutex mu;
    std::vector<std::string> notes;
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
};

TEST_F(LocalWebHostTest, AddressIsLoopbackWithALongRandomToken) {
    // regex_match has to cover the whole address, so nothing may follow the 64 hex digits of the
    // token.
    EXPECT_TRUE(std::regex_match(host->address(),
                                 std::regex(R"(http://127\.0\.0\.1:[0-9]+/\?t=[0-9a-f]{64})")));
    auto other = startLocalWebHost();
    ASSERT_TRUE(other);
    EXPECT_NE((*other)->token(), host->token());
    EXPECT_NE((*other)->port(), host->port());
}

TEST_F(LocalWebHostTest, PageCarriesTheBridgeForEveryBoundName) {
    const auto answer = exchange(
        host->port(), "GET /?t=" + host->token() + " HTTP/1.1\r\nHost: " + own() + "\r\n\r\n");
    ASSERT_EQ(answer.status, 200);
    // The bridge is the script that gives each bound name a function on window. The list of names,
    // here just "note", and the token travel in the page with it, since a call has to present the
    // token in a header.
    const auto bridge = answer.body.find("window[name] = (...args)");
    ASSERT_NE(bridge, std::string::npos);
    EXPECT_LT(answer.body.find("<head>"), bridge);  // before the page's own scripts
    EXPECT_NE(answer.body.find("[\"note\"]"), std::string::npos);
    EXPECT_NE(answer.body.find(host->token()), std::string::npos);
    EXPECT_NE(answer.body.find("<body>page</body>"), std::string::npos);
}

TEST_F(LocalWebHostTest, CallIsAnsweredWithTheValueOrTheErrorText) {
    // An error returned by the function is still a 200 answer, told apart by "error" in place of
    // "value". Other status codes are left for requests that never reach the function.
    auto answer = exchange(host->port(), callRequest(host->port(), host->token(),
                                                     R"({"name":"note","args":[1,"二"]})"));
    ASSERT_EQ(answer.status, 200);
    // Both sides are parsed, so spacing and key order do not matter.
    EXPECT_EQ(nlohmann::json::parse(answer.body),
              nlohmann::json::parse(R"({"value":{"echo":[1,"二"]}})"));

    answer = exchange(host->port(), callRequest(host->port(), host->token(),
                                                R"({"name":"note","args":["fail"]})"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(nlohmann::json::parse(answer.body)["error"], "だめでした");
}

TEST_F(LocalWebHostTest, CallsRunOneAtATimeOnTheWindowThreadInTheOrderTheyCame) {
    // One client in sequence: the order of the page.
    for (int i = 0; i < 5; ++i) {
        const auto answer = exchange(
            host->port(), callRequest(host->port(), host->token(),
                                      R"({"name":"note","args":[)" + std::to_string(i) + "]}"));
        ASSERT_EQ(answer.status, 200);
    }
    EXPECT_EQ(notesSoFar(), (std::vector<std::string>{"[0]", "[1]", "[2]", "[3]", "[4]"}));

    // Many at once: never two together.
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 12; ++i) {
        clients.emplace_back([&, i] {
            const auto answer = exchange(
                host->port(), callRequest(host->port(), host->token(),
                                          R"({"name":"note","args":[)" + std::to_string(i) + "]}"));
            answered += answer.status == 200 ? 1 : 0;
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(answered, 12);
    // The maximum is kept since the host started, so it covers the five calls in sequence as well
    // as the twelve at once.
    EXPECT_EQ(maxRunning, 1);
    std::lock_guard lock(mu);
    for (const auto& id : threads) {
        EXPECT_EQ(id, windowThread);
    }
}

TEST_F(LocalWebHostTest, ScriptsArriveInOrderAsEvents) {
    HttpConnection events(host->port());
    ASSERT_TRUE(
        events.send("GET /events?t=" + host->token() + " HTTP/1.1\r\nHost: " + own() + "\r\n\r\n"));
    // Waits for the stream's opening comment, so that the first script is queued with a listener
    // known to be there.
    ASSERT_TRUE(events.readUntil(": open\n\n"));
    // Two threads queue at once. How a and b mix is left open; only the order within each thread
    // is checked.
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) {
            host->queueScript("b(" + std::to_string(i) + ")");
        }
    });
    for (int i = 0; i < 50; ++i) {
        host->queueScript("a(" + std::to_string(i) + ")");
    }
    host->queueScript("two(\nlines)");
    // Joining first makes end() the last script queued, so reading up to it brings in everything
    // before it.
    other.join();
    host->queueScript("end()");
    ASSERT_TRUE(events.readUntil("data: end()\n\n"));
    const std::string& text = events.received();
    EXPECT_NE(text.find("Content-Type: text/event-stream"), std::string::npos);
    // Zero works as a start because the response head comes before the first event, so its
    // position is above 0.
    std::size_t lastA = 0;
    std::size_t lastB = 0;
    for (int i = 0; i < 50; ++i) {
        // The closing bracket and blank line keep numbers apart: "a(1)" does not match inside
        // "a(10)".
        const auto a = text.find("data: a(" + std::to_string(i) + ")\n\n");
        const auto b = text.find("data: b(" + std::to_string(i) + ")\n\n");
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        EXPECT_GT(a, lastA);
        EXPECT_GT(b, lastB);
        lastA = a;
        lastB = b;
    }
    // A newline in a script becomes a second data line of the same event; the event-stream format
    // has the receiver join them again with a newline.
    EXPECT_NE(text.find("data: two(\ndata: lines)\n\n"), std::string::npos);
}

// One refused request and its expected status. The request is built by a function because port and
// token are known only once a host runs; the lambdas capture nothing, so they convert to plain
// function pointers.
struct Refused {
    const char* what;
    std::string (*request)(std::uint16_t port, const std::string& token);
    int status;
};

std::string ownHost(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

const Refused refusedCases[] = {
    {"call without token",
     [](std::uint16_t port, const std::string&) {
         return callRequest(port, "", R"({"name":"note","args":[9]})");
     },
     403},
    {"call with another token",
     [](std::uint16_t port, const std::string& token) {
         std::string wrong = token;
         // Changes one digit and keeps length and alphabet: "a3…" becomes "b3…", and "73…" becomes
         // "a3…". Only the value is wrong, not the form.
         wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
         return callRequest(port, wrong, R"({"name":"note","args":[9]})");
     },
     403},
    {"call with the token only in the address",
     [](std::uint16_t port, const std::string& token) {
         // The token in the address opens the page and the event stream, but a call must carry it
         // in its header.
         std::string request = callRequest(port, "", R"({"name":"note","args":[9]})");
         request.replace(request.find("/call"), 5, "/call?t=" + token);
         return request;
     },
     403},
    {"call from another web page",
     [](std::uint16_t port, const std::string& token) {
         std::string request = callRequest(port, token, R"({"name":"note","args":[9]})");
         const std::string origin = "Origin: http://" + ownHost(port);
         // Relies on callRequest writing the host's own address as Origin; if it did not, find
         // would return npos and replace would throw.
         request.replace(request.find(origin), origin.size(), "Origin: http://evil.example");
         return request;
     },
     403},
    {"call through another host name",
     [](std::uint16_t port, const std::string& token) {
         std::string request = callRequest(port, token, R"({"name":"note","args":[9]})");
         // Skips the six characters of "Host: " and swaps the name and port after it. The token
         // stays right, so the host name alone causes the refusal.
         request.replace(request.find("Host: ") + 6, ownHost(port).size(),
                         "rebound.example:" + std::to_string(port));
         return request;
     },
     403},
    {"call from a cross-site fetch",
     [](std::uint16_t port, const std::string& token) {
         return callRequest(port, token, R"({"name":"note","args":[9]})",
                            "Sec-Fetch-Site: cross-site\r\n");
     },
     403},
    {"call without Host",
     [](std::uint16_t, const std::string& token) {
         // The body "{}" would not be a valid call either, so 403 instead of 400 shows that the
         // missing Host is judged first.
         return "POST /call HTTP/1.1\r\nX-Quorvane-Token: " + token +
                "\r\nContent-Length: 2\r\n\r\n{}";
     },
     403},
    {"page without token",
     [](std::uint16_t port, const std::string&) {
         return "GET / HTTP/1.1\r\nHost: " + ownHost(port) + "\r\n\r\n";
     },
     403},
    {"events with another token",
     [](std::uint16_t port, const std::string&) {
         return "GET /events?t=0123 HTTP/1.1\r\nHost: " + ownHost(port) + "\r\n\r\n";
     },
     403},
    {"call by GET",
     [](std::uint16_t port, const std::string& token) {
         // The token is valid here, which leaves the method as the reason for 405.
         return "GET /call?t=" + token + " HTTP/1.1\r\nHost: " + ownHost(port) + "\r\n\r\n";
     },
     405},
    {"chunked call",
     [](std::uint16_t port, const std::string& token) {
         // A body has to announce its size with Content-Length; a chunked one is turned down with
         // 411, even when empty.
         return "POST /call HTTP/1.1\r\nHost: " + ownHost(port) + "\r\nX-Quorvane-Token: " + token +
                "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
     },
     411},
    {"malformed head",
     [](std::uint16_t, const std::string&) { return std::string("HELLO\r\n\r\n"); }, 400},
    {"call that is not a call",
     [](std::uint16_t port, const std::string& token) {
         return callRequest(port, token, R"({"name":"note"})");
     },
     400},
    {"unknown function",
     [](std::uint16_t port, const std::string& token) {
         return callRequest(port, token, R"({"name":"other","args":[]})");
     },
     404},
};

TEST_F(LocalWebHostTest, RefusedRequestsChangeNothing) {
    // This stream stays open through all the cases, so an event caused by any of them would show
    // up in it.
    HttpConnection events(host->port());
    ASSERT_TRUE(
        events.send("GET /events?t=" + host->token() + " HTTP/1.1\r\nHost: " + own() + "\r\n\r\n"));
    ASSERT_TRUE(events.readUntil(": open\n\n"));
    for (const auto& c : refusedCases) {
        SCOPED_TRACE(c.what);
        const auto answer = exchange(host->port(), c.request(host->port(), host->token()));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.find("data:"), std::string::npos);
    }
    EXPECT_TRUE(notesSoFar().empty());
    // The stream saw nothing either.
    host->queueScript("mark()");
    ASSERT_TRUE(events.readUntil("data: mark()\n\n"));
    // The first "data:" of the whole stream has to be the mark itself; an earlier event would make
    // the two positions differ.
    EXPECT_EQ(events.received().find("data:"), events.received().find("data: mark()"));
}

TEST_F(LocalWebHostTest, OversizedRequestsAreRefused) {
    // The running host has to be shut down first: startHost assigns to window, and assigning to a
    // thread that is still joinable ends the program.
    host->close();
    window.join();
    host->destroy();
    LocalWebHostLimits limits;
    limits.maxHead = 512;
    limits.maxBody = 64;
    startHost(limits);
    // The token is wrong as well, yet the answer is 431: the size of the head is judged before the
    // token.
    auto answer = exchange(host->port(), "GET /?t=x HTTP/1.1\r\nHost: " + own() +
                                             "\r\nX-Pad: " + std::string(1000, 'p') + "\r\n\r\n");
    EXPECT_EQ(answer.status, 431);
    // 24 characters before the padding, 100 of padding and 3 after it make 127 bytes, over the
    // limit of 64, while the head still fits in 512.
    answer = exchange(host->port(),
                      callRequest(host->port(), host->token(),
                                  R"({"name":"note","args":[")" + std::string(100, 'x') + "\"]}"));
    EXPECT_EQ(answer.status, 413);
    EXPECT_TRUE(notesSoFar().empty());
}

TEST_F(LocalWebHostTest, AStalledClientTimesOutAndOthersAreStillServed) {
    host->close();
    window.join();
    host->destroy();
    LocalWebHostLimits limits;
    limits.readTimeout = std::chrono::milliseconds(300);
    startHost(limits);
    HttpConnection stalled(host->port());
    // Stops in the middle of the head, so the host waits for an end that never comes.
    ASSERT_TRUE(stalled.send("POST /call HTTP/1.1\r\nHost: "));
    HttpConnection stalledBody(host->port());
    // Sends just the first 200 bytes of a complete call. A change that made the whole request that
    // short would turn this into an ordinary call.
    ASSERT_TRUE(stalledBody.send(
        callRequest(host->port(), host->token(), R"({"name":"note","args":[1]})").substr(0, 200)));
    const auto answer = exchange(
        host->port(), callRequest(host->port(), host->token(), R"({"name":"note","args":[2]})"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(testing::parseAnswer(stalled.readAll()).status, 408);
    EXPECT_EQ(testing::parseAnswer(stalledBody.readAll()).status, 408);
    // Neither stalled request may reach the function, not even in part.
    EXPECT_EQ(notesSoFar(), std::vector<std::string>{"[2]"});
}

TEST_F(LocalWebHostTest, SlowClientsHoldingEverySlotDoNotKeepThePageOut) {
    host->close();
    window.join();
    host->destroy();
    LocalWebHostLimits limits;
    limits.maxConnections = 4;
    limits.readTimeout =
        std::chrono::seconds(60);  // longer than the test: they are never timed out
    startHost(limits);
    // Three times as many connections as there are slots, each sending its head a byte at a
    // time, round after round.
    const std::string head = "POST /call HTTP/1.1\r\nHost: " + own() + "\r\nX-Pad: ";
    std::vector<std::unique_ptr<HttpConnection>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<HttpConnection>(host->port()));
    }
    // One byte to every connection per round keeps all twelve equally far along. The result of
    // send is ignored because the host may drop a connection to free its slot.
    for (std::size_t byte = 0; byte < head.size(); ++byte) {
        for (auto& c : slow) {
            (void)c->send(head.substr(byte, 1));
        }
    }
    // The page still gets its calls through, each in one piece.
    for (int i = 1; i <= 3; ++i) {
        const auto answer = exchange(
            host->port(), callRequest(host->port(), host->token(),
                                      R"({"name":"note","args":[)" + std::to_string(i) + "]}"));
        EXPECT_EQ(answer.status, 200) << "call " << i;
    }
    EXPECT_EQ(notesSoFar(), (std::vector<std::string>{"[1]", "[2]", "[3]"}));
}

}  // namespace
}  // namespace quorvane
