// The stand-ins together in real time, under the program's real helper client and audio
// monitor: the client starts quorvane-sim as its helper child, dials through it, and the
// monitor hears the line at its real rate through the simulated loopback.

#include <gtest/gtest.h>

#include <thread>

#include "app/audio/audio_monitor.hpp"
#include "app/helper/uia.hpp"
#include "app/settings/config.hpp"
#include "native/tools/tool_run.hpp"
#include "platform/paths.hpp"
#include "sim/phone_link_layout.hpp"
#include "sim/sim_world.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

class SimWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto scenario = parseScenario("busy,ring:1+answer");
        ASSERT_TRUE(scenario.has_value());
        auto created = SimWorld::create({.scenario = *scenario,
                                         .phoneLink = {.startDelay = 0ms},
                                         .simProgram = tools::testing::toolPath("quorvane-sim"),
                                         // The line's timing is measured here: prompt answers.
                                         .helperDelay = {}});
        ASSERT_TRUE(created.has_value()) << created.error();
        world = std::move(*created);
        uia = std::make_unique<UIA>(
            *world->launcher,
            UIA::Environment{.dataDir = [this] { return pathToUtf8(data.path()); },
                             .getEnv = [](std::string_view) { return std::string(); }});
        monitor = newAudioMonitor(world->audio);
        monitor->Start("", AppConfig{}.detectConfig());
        for (int i = 0; i < 200 && !monitor->Info().ok; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(monitor->Info().ok) << monitor->Info().err;
    }

    void TearDown() override {
        if (uia) {
            uia->Close();
        }
        if (monitor) {
            monitor->Stop();
        }
    }

    // Polls the verdict every 50 ms, as the call watch does, until it is not 0.
    detect::Verdict verdictWithin(std::chrono::milliseconds limit) {
        detect::Verdict verdict;
        for (auto waited = 0ms; waited < limit && verdict.code == 0; waited += 50ms) {
            std::this_thread::sleep_for(50ms);
            monitor->With([&](detect::Detector& d) { verdict = d.Decide(true, true, {}, 2.2); });
        }
        return verdict;
    }

    void resetDetector() {
        monitor->With([](detect::Detector& d) { d.Reset(); });
    }

    quorvane::testing::TempFolder data;
    std::unique_ptr<SimWorld> world;
    std::unique_ptr<UIA> uia;
    std::unique_ptr<AudioMonitor> monitor;
};

TEST_F(SimWorldTest, TheHelperClientDialsAndHangsUpAndTheMonitorHearsTheLine) {
    EXPECT_EQ(monitor->Info().name, kSpeakerName);

    const auto state = uia->Call({{"cmd", "pl_state"}}, 20s);
    ASSERT_TRUE(state.has_value()) << state.error().message;
    EXPECT_TRUE(state->Main);
    EXPECT_TRUE(state->Keypad);
    EXPECT_EQ(uia->Status().lang, "FullLanguage");

    resetDetector();
    const auto dialled =
        uia->Call({{"cmd", "pl_dial"}, {"digits", "03-1234-5678"}, {"minimize", true}}, 20s);
    ASSERT_TRUE(dialled.has_value()) << dialled.error().message;
    EXPECT_TRUE(dialled->OK) << dialled->Error;
    EXPECT_TRUE(world->phoneLink->isMinimized(layout::kMainWindow));
    const detect::Verdict busy = verdictWithin(5s);
    EXPECT_EQ(busy.code, detect::VerdictBusy) << busy.reason;

    const ScreenPoint endCall = endCallPoint();
    EXPECT_EQ(uia->Exists(endCall), true);
    const auto hungUp = uia->Invoke(endCall);
    ASSERT_TRUE(hungUp.has_value()) << hungUp.error().message;
    EXPECT_TRUE(hungUp->OK);
    EXPECT_EQ(hungUp->Method, "invoke");
    EXPECT_EQ(uia->Exists(endCall), false);
    EXPECT_FALSE(world->speaker->playing());

    // The second call rings once, then a person speaks.
    resetDetector();
    ASSERT_TRUE(uia->Call({{"cmd", "pl_dial"}, {"digits", "0312345678"}}, 20s)->OK);
    const detect::Verdict answered = verdictWithin(12s);
    EXPECT_EQ(answered.code, detect::VerdictAnswered) << answered.reason;
    detect::Status status;
    monitor->With([&](detect::Detector& d) { status = d.status(); });
    EXPECT_EQ(status.RingCount, 1);
    EXPECT_FALSE(status.VoiceBeforeRng);
    // Heard at the real rate: the ring's 3 s and about a second of voice, not much more.
    EXPECT_GT(status.ElapsedSec, 3.5);
    EXPECT_LT(status.ElapsedSec, 6.5);
    const auto callState = uia->Call({{"cmd", "pl_state"}}, 20s);
    ASSERT_TRUE(callState.has_value());
    EXPECT_EQ(callState->CallText, "0312345678 / 通話中");
}

TEST_F(SimWorldTest, ATitlePartStartingWithADashReachesTheHelperAsTheTitle) {
    // Notepad's title "メモ - メモ帳" holds "- メモ帳"; PowerShell would take the bare argument
    // for a parameter name and refuse to run the script.
    uia->Configure("Other", "- メモ帳");
    const auto roots = uia->Call({{"cmd", "roots"}}, 20s);
    ASSERT_TRUE(roots.has_value()) << roots.error().message;
    EXPECT_EQ(roots->Windows, std::vector<std::string>{std::string(layout::kNotepadTitle)});
}

TEST_F(SimWorldTest, AHelperThatIsKilledIsReplacedByTheNextRequest) {
    ASSERT_TRUE(uia->Call({{"cmd", "ping"}}, 20s).has_value());
    uia->kill();
    const auto again = uia->Call({{"cmd", "ping"}}, 20s);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_TRUE(again->OK);
    EXPECT_EQ(world->relay->refused(), 0);
}

}  // namespace
}  // namespace quorvane::sim
