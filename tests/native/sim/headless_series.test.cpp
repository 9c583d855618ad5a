// Whole redial series through `quorvane-sim --headless`: the real engine, helper client and
// detector on the simulated Phone Link, hearing the simulated line in real time.

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "app/config_file.hpp"
#include "native/sim/headless_run.hpp"
#include "support/temp_folder.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;
using testing::countContaining;
using testing::HeadlessProcess;
using testing::logMessages;
using testing::simEvents;

constexpr auto kSeriesLimit = 120s;

class HeadlessSeries : public ::testing::Test {
  protected:
    // Settings for a short series; `change` adjusts them further.
    void writeSettings(const std::function<void(AppConfig&)>& change = {}) {
        AppConfig cfg;
        cfg.IntervalSec = kMinIntervalSec;
        if (change) {
            change(cfg);
        }
        ASSERT_TRUE(saveConfigFile(cfg, data.path() / "config.json").has_value());
    }

    // Runs one series to its end; the exit status.
    int run(const std::string& scenario, const std::string& method = "auto") {
        process = std::make_unique<HeadlessProcess>(
            std::vector<std::string>{"--headless", "--scenario", scenario, "--number",
                                     "03-1234-5678", "--method", method, "--data",
                                     data.path().string()},
            scratch.path());
        return process->finish(kSeriesLimit);
    }

    // The engine's state at the end, as the runner prints it.
    nlohmann::json finalState() const {
        for (const std::string& event : simEvents(process->lines())) {
            if (event.starts_with("series ended: ")) {
                return nlohmann::json::parse(event.substr(14));
            }
        }
        ADD_FAILURE() << "no final state printed";
        return nlohmann::json::object();
    }

    std::string output() const {
        std::string all;
        for (const std::string& line : process->lines()) {
            all += line + "\n";
        }
        return all + process->err();
    }

    quorvane::testing::TempFolder data;
    quorvane::testing::TempFolder scratch;
    std::unique_ptr<HeadlessProcess> process;
};

TEST_F(HeadlessSeries, TwoBusyLinesThenAnAnswerEndConnectedAtTheThirdAttempt) {
    writeSettings();
    ASSERT_EQ(run("busy,busy,ring:2+answer"), 0) << output();
    const nlohmann::json state = finalState();
    EXPECT_EQ(state["attempt"], 3);
    EXPECT_EQ(state["connected"], true);
    EXPECT_EQ(state["counts"], (nlohmann::json{{"話中", 2}, {"応答", 1}})) << output();
    const auto events = simEvents(process->lines());
    EXPECT_EQ(countContaining(events, "ended by EndCallButton"), 2) << output();
    EXPECT_EQ(countContaining(events, " to 0312345678: "), 3) << output();
    EXPECT_EQ(countContaining(logMessages(process->lines()), "相手が応答しました"), 1) << output();
    EXPECT_EQ(events.back(), "a call is still up");
}

}  // namespace
}  // namespace quorvane::sim
