// What the far end of the simulated line plays, sample by sample.

#include "sim/call_sound.hpp"

#include <gtest/gtest.h>

#include "native/sim/sim_fixture.hpp"

namespace quorvane::sim {
namespace {

// Ringback music plays its loop for the seconds of the step, then the person or the end of the
// call follows at once; a step longer than the loop repeats it.
TEST(SimCallSound, RingbackMusicPlaysForItsSecondsThenWhatFollows) {
    const LineSounds sounds = testing::fakeSounds();  // music: 1 s at 0.0625; person: 0.25
    const struct {
        const char* text;
        float after;
    } cases[] = {{"music:3+answer", 0.25f}, {"music:2", 0.0f}};
    for (const auto& c : cases) {
        const Scenario scenario = testing::scenarioOf(c.text);
        const LineStep& step = scenario.stepForCall(0, 0);
        const auto sound = callSoundFor(step, sounds);
        const std::int64_t end = std::int64_t{step.musicSec} * kLineRate;
        EXPECT_EQ(sound->sampleAt(0), 0.0625f) << c.text;
        EXPECT_EQ(sound->sampleAt(end - 1), 0.0625f) << c.text;
        EXPECT_EQ(sound->sampleAt(end), c.after) << c.text;
        EXPECT_EQ(pickUpAfter(step, sounds).value_or(end), end) << c.text;
    }
}

}  // namespace
}  // namespace quorvane::sim
