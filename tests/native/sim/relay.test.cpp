// The helper relay: its lines, and quorvane-sim in helper mode as a real child process that
// talks only to its parent, which in turn serves only its own children.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/helper/line_reader.hpp"
#include "native/tools/tool_run.hpp"
#include "platform/process.hpp"
#include "sim/relay_server.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::sim {
namespace {

namespace fs = std::filesystem;
using tools::testing::runTool;
using tools::testing::toolPath;

TEST(SimRelayLines, HelloCarriesTheHelpersArgumentsAndNothingElseIsTakenForOne) {
    const RelayHello hello{"PhoneExperienceHost", "スマートフォン連携"};
    const std::string line = encodeHello(hello);
    // The relay works line by line, so a line break inside an encoded hello would split it into
    // two messages.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(decodeHello(line), hello);
    EXPECT_EQ(decodeHello(encodeHello({"", ""})), (RelayHello{"", ""}));
    // A hello is accepted when relay is 1 and both proc and title are strings, though either may
    // be empty. The refused lines break this one way or another: another command, relay 2, a proc
    // of 3, a missing title, or text that is not JSON.
    for (const char* other :
         {"", "{}", R"({"cmd":"ping"})", R"({"relay":2,"proc":"","title":""})",
          R"({"relay":1,"proc":3,"title":""})", R"({"relay":1,"proc":""})", "not json"}) {
        EXPECT_FALSE(decodeHello(other).has_value()) << other;
    }
}

TEST(SimRelayLines, AnEmptyLineStandsForNoResponse) {
    EXPECT_EQ(encodeAnswer(std::nullopt), "");
    // No response survives the round trip as nullopt because its encoding, the empty line, is kept
    // for it. A JSON answer passes through unchanged.
    EXPECT_EQ(decodeAnswer(encodeAnswer(std::nullopt)), std::nullopt);
    EXPECT_EQ(decodeAnswer(encodeAnswer(R"({"ok":true})")), R"({"ok":true})");
}

// Answers every request with its own text, and none for blank lines.
class EchoSession final : public RelaySession {
  public:
    std::string readyLine() const override { return R"({"ok":true,"ready":true})"; }
    std::optional<std::string> answer(std::string_view line) override {
        // An empty line also finds no character other than a space, so it counts as blank too.
        if (line.find_first_not_of(' ') == std::string_view::npos) {
            return std::nullopt;
        }
        // The count of x equals the length of the request ("abc" gives "xxx"), so a test can tell
        // which request an answer belongs to.
        return R"({"ok":true,"acc":")" + std::string(line.size(), 'x') + R"("})";
    }
};

class SimRelay : public ::testing::Test {
  protected:
    void SetUp() override {
        script = folder.path() / "uia_helper.ps1";
        // The byte order mark and the first comment line make this a script that the helper
        // accepts. A file with other contents is refused, so a change to this text can stop the
        // helper before it connects.
        testing::writeBytes(script,
                            "\xEF\xBB\xBF# Quorvane UI Automation helper (Windows "
                            "PowerShell 5.1)\nparam()\n");
    }

    // Sessions are made by the callback, which records each hello first. An empty hellos list
    // therefore shows that no session was opened. The function returns void because ASSERT_TRUE
    // needs that.
    void serve(RelayServer::PeerCheck check = RelayServer::childOfThisProcess) {
        auto started = RelayServer::start(
            [this](const RelayHello& hello) {
                std::lock_guard lock(mu);
                hellos.push_back(hello);
                return std::make_unique<EchoSession>();
            },
            std::move(check));
        ASSERT_TRUE(started.has_value()) << started.error().message;
        server = std::move(*started);
    }

    // Needs serve() to have run, since the socket path is read from the server.
    std::vector<std::string> helperArgs(const fs::path& scriptFile) const {
        return {"--helper-mode",
                "--relay",
                server->socketPath().string(),
                "--script",
                scriptFile.string(),
                "--proc",
                "PhoneExperienceHost",
                "--title",
                "連携"};
    }

    std::vector<RelayHello> seenHellos() {
        // The copy is made under the same lock that the session callback takes, so callers can
        // compare it without holding the lock.
        std::lock_guard lock(mu);
        return hellos;
    }

    quorvane::testing::TempFolder folder;
    fs::path script;
    std::unique_ptr<RelayServer> server;
    std::mutex mu;
    std::vector<RelayHello> hellos;
};

TEST_F(SimRelay, TheHelperPassesRequestsAndAnswersLineByLine) {
    serve();
    auto launcher = systemProcessLauncher();
    auto child = launcher->start({toolPath("quorvane-sim").string(), helperArgs(script)});
    ASSERT_TRUE(child.has_value()) << child.error().message;
    // The reader's callback refers to child, which must stay alive for as long as lines are read.
    LineReader out([&child](std::span<char> buffer) { return (*child)->read(buffer); });

    EXPECT_EQ(out.next(), R"({"ok":true,"ready":true})");
    // The ready line comes from the session, and the session is made after its hello is recorded.
    // Once that line has arrived, the hello can be checked without waiting.
    EXPECT_EQ(seenHellos(), (std::vector<RelayHello>{{"PhoneExperienceHost", "連携"}}));
    // All three requests are written before any answer is read, so the answers must come back in
    // request order: three x for "abc", then six for "abcdef".
    ASSERT_TRUE((*child)->writeLine("   ").has_value());
    ASSERT_TRUE((*child)->writeLine("abc").has_value());
    ASSERT_TRUE((*child)->writeLine("abcdef").has_value());
    // The blank line got no answer: the next line is the answer to the next request.
    EXPECT_EQ(out.next(), R"({"ok":true,"acc":"xxx"})");
    EXPECT_EQ(out.next(), R"({"ok":true,"acc":"xxxxxx"})");
    (*child)->kill();
    (*child)->wait();
    EXPECT_EQ(server->refused(), 0);
}

TEST_F(SimRelay, TheHelperEndsWithItsInputAfterTheReadyLine) {
    serve();
    const auto run = runTool(toolPath("quorvane-sim"), helperArgs(script), folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The whole output is compared, so anything printed besides the session's ready line and its
    // line break would fail here.
    EXPECT_EQ(run.out, "{\"ok\":true,\"ready\":true}\n");
}

TEST_F(SimRelay, TheHelperStopsWithoutItsScriptAsPowerShellWould) {
    serve();
    // The first path does not exist. The second is written below with text that is not the
    // helper's script, and both must end with the same message.
    for (const fs::path& bad : {folder.path() / "missing.ps1", folder.path() / "other.ps1"}) {
        if (bad.filename() == "other.ps1") {
            testing::writeBytes(bad, "Write-Host hello\n");
        }
        const auto run = runTool(toolPath("quorvane-sim"), helperArgs(bad), folder.path());
        EXPECT_EQ(run.exitCode, 1) << bad;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot be read"), std::string::npos) << run.err;
    }
    // The script is checked before a session is opened, so the server has recorded no hello after
    // either run.
    EXPECT_TRUE(seenHellos().empty());
}

TEST_F(SimRelay, TheServerTurnsAwayAProcessItDidNotStart) {
    serve();
    // This process is not a child of itself.
    auto socket = RelaySocket::connect(server->socketPath().string());
    ASSERT_TRUE(socket.has_value()) << socket.error().message;
    // The server may have closed before the hello arrives.
    (void)socket->writeLine(encodeHello({"PhoneExperienceHost", ""}));
    char buffer[64];
    const auto got = socket->read(buffer);
    // A read error and an end of stream both count as closed. Which one appears depends on whether
    // the hello was still under way when the server closed.
    EXPECT_TRUE(!got.has_value() || *got == 0u);  // closed without a word
    EXPECT_EQ(server->refused(), 1);
    EXPECT_TRUE(seenHellos().empty());

    // A grandchild (started through a shell that stays its parent) is not served either.
    const auto run =
        runTool("/bin/sh",
                {"-c", "\"$0\" \"$@\"; exit $?", toolPath("quorvane-sim").string(), "--helper-mode",
                 "--relay", server->socketPath().string(), "--script", script.string()},
                folder.path());
    // The program's direct parent is the shell, not this test process, so the default peer check
    // refuses it and the count goes from 1 to 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(server->refused(), 2);
}

TEST_F(SimRelay, TheHelperTalksOnlyToASocketItsParentServes) {
    // The server lets anyone in, so that only the helper's own check can refuse.
    serve([](const PeerCredentials&) { return true; });
    // In the shell command "$0" is the program's path and "$@" its arguments. The trailing exit
    // keeps the shell alive as the parent: a shell may replace itself with its last command, and
    // the program would then be a direct child of this process.
    const auto run =
        runTool("/bin/sh",
                {"-c", "\"$0\" \"$@\"; exit $?", toolPath("quorvane-sim").string(), "--helper-mode",
                 "--relay", server->socketPath().string(), "--script", script.string()},
                folder.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("not served by this process's parent"), std::string::npos) << run.err;
    // The server here would have accepted the hello, so the empty list shows that the helper gave
    // up before a session could be opened.
    EXPECT_TRUE(seenHellos().empty());
}

TEST_F(SimRelay, TheSocketLivesInAPrivateFolderThatGoesWithTheServer) {
    serve();
    const fs::path socketPath = server->socketPath();
    const auto permissions = fs::status(socketPath.parent_path()).permissions();
    // The mask keeps the group and others bits alone. A folder with mode 0700 leaves none, while
    // 0750 would leave the group's read and search bits and fail.
    EXPECT_EQ(permissions & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_TRUE(fs::exists(socketPath));
    server.reset();
    // The parent folder is checked, not just the socket, because the server has to remove both.
    EXPECT_FALSE(fs::exists(socketPath.parent_path()));
}

}  // namespace
}  // namespace quorvane::sim
