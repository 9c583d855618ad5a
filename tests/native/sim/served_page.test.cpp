// quorvane-sim with its page served on 127.0.0.1, driven over HTTP as the page's own script
// drives it: calls as POSTs to /call with the run's token, scripts read from /events.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "native/sim/headless_run.hpp"
#include "platform/product_version.h"
#include "support/http_client.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quorvane::testing::callRequest;
namespace http = quorvane::testing;
using quorvane::testing::HttpConnection;
using testing::HeadlessProcess;

class ServedPage : public ::testing::Test {
  protected:
    // Starts the program and reads the page's address from its first line.
    void start(std::vector<std::string> args) {
        // The program keeps its data inside the test's temporary folder, so each test begins
        // without saved settings or logs.
        args.insert(args.end(), {"--data", (folder.path() / "data").string()});
        process = std::make_unique<HeadlessProcess>(args, folder.path(), QUORVANE_SIM_PROGRAM);
        const auto line = process->nextLine(60s);
        ASSERT_TRUE(line) << process->err();
        std::smatch parts;
        // The whole first line must match, with nothing before or after the address. The two
        // groups are the port and the token of 64 hexadecimal digits, which the later requests
        // need.
        ASSERT_TRUE(std::regex_match(
            *line, parts, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/\?t=([0-9a-f]{64}))")))
            << *line;
        port = static_cast<std::uint16_t>(std::stoi(parts[1].str()));
        token = parts[2].str();
    }

    // The Host value of the hand-written requests, with the port that this run chose.
    [[nodiscard]] std::string own() const { return "127.0.0.1:" + std::to_string(port); }

    // One page call; the answer's JSON ({"value": …} or {"error": "…"}), null when refused.
    json call(const std::string& name, json args = json::array()) {
        const auto answer = http::exchange(
            port, callRequest(port, token, json{{"name", name}, {"args", args}}.dump()));
        if (answer.status != 200) {
            // ADD_FAILURE is used because a function that returns a value cannot use ASSERT. The
            // null returned makes a following at("value") throw, which ends the test there.
            ADD_FAILURE() << name << " answered " << answer.status << " " << answer.body;
            return nullptr;
        }
        return json::parse(answer.body);
    }

    // The page's event stream, opened as the page's EventSource opens it.
    std::unique_ptr<HttpConnection> events() {
        auto stream = std::make_unique<HttpConnection>(port);
        EXPECT_TRUE(stream->send("GET /events?t=" + token + " HTTP/1.1\r\nHost: " + own() +
                                 "\r\nAccept: text/event-stream\r\n\r\n"));
        // Waiting for the opening comment line makes sure that the stream is being served before
        // the test causes any events.
        EXPECT_TRUE(stream->readUntil(": open")) << stream->received();
        return stream;
    }

    // Closes the program as Ctrl+C would; it must end by itself, with status 0.
    void closeProgram() {
        process->terminate();
        // The exit status is checked after the signal, so a program that hangs or dies from the
        // signal fails the test.
        EXPECT_EQ(process->finish(60s), 0) << process->err();
    }

    quorvane::testing::TempFolder folder;
    std::unique_ptr<HeadlessProcess> process;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(ServedPage, ASeriesStartedFromThePageRedialsUntilAnswered) {
    // Two busy calls and then an answered one, so the series has to redial twice before it
    // connects.
    start({"--scenario", "busy,busy,ring:2+answer"});
    EXPECT_EQ(call("goVersion"), json({{"value", QUORVANE_VERSION}}));

    json settings = call("goGetConfig").at("value");
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.at("number"), "");
    // The settings are read, changed in one field and sent back whole, so the other values stay as
    // the program gave them.
    settings["number"] = "03-1234-5678";
    EXPECT_EQ(call("goSaveSettings", json::array({settings})), json({{"value", nullptr}}));
    EXPECT_EQ(call("goGetConfig").at("value").at("number"), "03-1234-5678");

    // The stream is opened before the series starts, so that the first phase change is not missed.
    const auto stream = events();
    EXPECT_EQ(call("goStart"), json({{"value", nullptr}}));
    for (const std::string_view step :
         {R"("phase":"発信中")", "第 1 回: 話中", "第 2 回: 話中", R"("phase":"呼出中")",
          "onConnected()", R"("connected":true)"}) {
        // Each step has up to 90 seconds of its own. On failure the last 4000 bytes of the stream
        // are shown, or all of it when it is shorter.
        ASSERT_TRUE(stream->readUntil(step, 90s))
            << "no " << step << " in\n"
            << stream->received().substr(
                   stream->received().size() > 4000 ? stream->received().size() - 4000 : 0);
    }
    // The number went to the simulated line as it was saved, cleaned.
    const std::string logs = call("goGetLogs").dump();
    // dump() leaves characters outside ASCII as UTF-8, so the Japanese log texts can be searched
    // for directly. The saved 03-1234-5678 must appear here as 0312345678.
    EXPECT_NE(logs.find("リダイアル開始: 0312345678"), std::string::npos) << logs;
    EXPECT_NE(logs.find(std::string("クオルヴェイン v") + QUORVANE_VERSION + " を起動しました"),
              std::string::npos)
        << logs;
    closeProgram();

    // The log files are read after the program has ended, when it can write no more. All files in
    // the folder are joined, so the check does not depend on a file name or on the run staying
    // within one day.
    std::string dayLog;
    for (const auto& file : std::filesystem::directory_iterator(folder.path() / "data" / "logs")) {
        dayLog += quorvane::testing::readBytes(file.path());
    }
    EXPECT_NE(dayLog.find("(UI 自動操作の準備 "), std::string::npos) << dayLog;
    EXPECT_NE(dayLog.find("第 2 回: 話中"), std::string::npos) << dayLog;
}

TEST_F(ServedPage, OnlyTheRunsTokenReachesTheProgram) {
    start({});
    const std::string body = R"({"name":"goVersion","args":[]})";
    EXPECT_EQ(http::exchange(port, callRequest(port, "", body)).status, 403);
    std::string wrong = token;
    // One digit is swapped for another hexadecimal digit: a becomes b, and anything else becomes
    // a. The token keeps its length and form but always differs from the real one.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(http::exchange(port, callRequest(port, wrong, body)).status, 403);
    EXPECT_EQ(http::exchange(port, "GET /events HTTP/1.1\r\nHost: " + own() + "\r\n\r\n").status,
              403);
    EXPECT_EQ(http::exchange(port, "GET / HTTP/1.1\r\nHost: " + own() + "\r\n\r\n").status, 403);
    // Another web page in the browser names its own origin.
    EXPECT_EQ(http::exchange(port, callRequest(port, token, body)).status, 200);
    // This request carries the right token, and the same call without the foreign origin has just
    // been answered with 200. The refusal can therefore come from the Origin header alone.
    const std::string foreign = "POST /call HTTP/1.1\r\nHost: " + own() +
                                "\r\nOrigin: http://example.com\r\nX-Quorvane-Token: " + token +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                body;
    EXPECT_EQ(http::exchange(port, foreign).status, 403);
    // The page itself takes the token from its query, as in the address that the program prints.
    const auto page =
        http::exchange(port, "GET /?t=" + token + " HTTP/1.1\r\nHost: " + own() + "\r\n\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("goStart"), std::string::npos);
    closeProgram();
}

TEST_F(ServedPage, TheConsolesStopKeyStopsTheSeries) {
    // A lone busy step repeats for each further call, so the series does not end by being answered
    // before the signal arrives.
    start({"--scenario", "busy", "--number", "0312345678", "--start"});
    const auto stream = events();
    ASSERT_TRUE(stream->readUntil("第 1 回: 話中", 60s)) << stream->received();
    // SIGUSR1 stands in for the stop key. It is sent after the first busy result, when the series
    // is known to be running.
    process->signal(SIGUSR1);
    ASSERT_TRUE(stream->readUntil("停止しました: 緊急停止ホットキー（Ctrl+Alt+S）", 30s));
    EXPECT_TRUE(stream->readUntil("緊急停止しました", 10s));
    closeProgram();
}

TEST_F(ServedPage, ExitWhenDoneEndsTheProgramWithTheSeries) {
    start({"--scenario", "ring:1+answer", "--number", "0312345678", "--start", "--exit-when-done"});
    // No signal is sent here: the program has to end by itself once the call is answered. Its
    // error output names the call, the number and the step played.
    EXPECT_EQ(process->finish(90s), 0) << process->err();
    EXPECT_NE(process->err().find("call 1 to 0312345678: ring:1+answer"), std::string::npos)
        << process->err();
}

}  // namespace
}  // namespace quorvane::sim
