// Rendering into the simulated output devices, and the loopback tone check against them, on
// virtual time.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/audio/loopback_tone_check.hpp"
#include "native/sim/sim_fixture.hpp"
#include "sim/sim_audio.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

// The capture loop's clock on the devices' virtual time: every tick moves it on by the period.
class ManualCaptureClock final : public CaptureClock {
  public:
    // The clock must be the one the devices were made with; otherwise the capture loop would tick
    // while the devices stood still.
    explicit ManualCaptureClock(std::shared_ptr<quorvane::testing::ManualClock> clock)
        : clock_(std::move(clock)) {}

    time_point now() override { return clock_->now(); }
    std::unique_ptr<CaptureTicker> startTicker(std::chrono::nanoseconds period) override {
        return std::make_unique<Ticker>(clock_, period);
    }

  private:
    // Keeps its own share of the clock, so it does not depend on the ManualCaptureClock that made
    // it.
    class Ticker final : public CaptureTicker {
      public:
        Ticker(std::shared_ptr<quorvane::testing::ManualClock> clock,
               std::chrono::nanoseconds period)
            : clock_(std::move(clock)), period_(period) {}
        // The stop signal is passed into the sleep, and the result of the sleep is what tells the
        // capture loop whether to go on.
        bool next(const StopSignal& stop) override { return clock_->sleep(period_, &stop); }

      private:
        std::shared_ptr<quorvane::testing::ManualClock> clock_;
        std::chrono::nanoseconds period_;
    };

    std::shared_ptr<quorvane::testing::ManualClock> clock_;
};

// 400 Hz at amplitude 0.5 for ever: exactly one cycle per 120 frames.
std::shared_ptr<const CallSound> telephoneTone() {
    // 48000 / 400 = 120 samples, a whole number, so the cycle repeats without a jump at the seam.
    std::vector<float> cycle(kLineRate / 400);
    for (std::size_t n = 0; n < cycle.size(); ++n) {
        // Sample 30 is a quarter of the way round, where the sine is 1 and the value reaches the
        // peak of 0.5.
        cycle[n] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * static_cast<double>(n) / cycle.size()));
    }
    return std::make_shared<const CallSound>(std::vector<CallSound::Part>{
        {std::make_shared<const std::vector<float>>(std::move(cycle)), 0}});
}

class SimToneCheck : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so the clock has to stay above the
    // devices, the port and the capture clock that take it.
    std::shared_ptr<quorvane::testing::ManualClock> clock =
        std::make_shared<quorvane::testing::ManualClock>();
    std::shared_ptr<SimSoundDevice> speaker = std::make_shared<SimSoundDevice>(clock);
    std::shared_ptr<SimSoundDevice> other = std::make_shared<SimSoundDevice>(clock);
    // Each entry is an id, a display name and a device. An empty id in the tests below selects the
    // speaker.
    SimAudioPort port{{{"speaker-id", "スピーカー", speaker}, {"other", "他", other}}};
    std::shared_ptr<ManualCaptureClock> captureClock = std::make_shared<ManualCaptureClock>(clock);

    // Whether the loopback of `device` received anything in the periods done so far.
    bool loopbackHeardAnything(const SimSoundDevice& device) {
        // Room for one period with both channels interleaved: 480 frames of 2 samples, 960 in all.
        std::vector<float> period(SimSoundDevice::kPeriodFrames * SimSoundDevice::kChannels);
        // Periods are numbered from 0 and only finished ones are asked for. mixPeriod tells
        // whether anything sounded in a period, so the first hit settles the question.
        for (std::int64_t p = 0; p < device.periodsDone(); ++p) {
            if (device.mixPeriod(p, period)) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(SimToneCheck, TheLoopbackHearsTheRenderedTone) {
    // The device already has a second of silence behind it, so the check has to find its tone from
    // the present position on.
    clock->advance(1s);
    const auto result = checkLoopbackTone(port, "", captureClock);
    EXPECT_TRUE(result.heard);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.deviceName, "スピーカー");
    EXPECT_NEAR(result.measuredHz, kToneCheckHz, 1.0);
    EXPECT_NEAR(result.levelDbfs, kToneCheckLevelDb, 0.5);
    // One second had passed before the check, which leaves it less than 1.5 s of virtual time.
    EXPECT_LT(clock->elapsed(), 1s + 1500ms);
    EXPECT_FALSE(loopbackHeardAnything(*other));
}

TEST_F(SimToneCheck, ItIsHeardOverACallSoundOnTheSameDevice) {
    // The 400 Hz tone is well under way when the check begins, yet the measured pitch and level
    // must be those of the check's own tone.
    speaker->play(telephoneTone());
    clock->advance(300ms);
    const auto result = checkLoopbackTone(port, "speaker-id", captureClock);
    EXPECT_TRUE(result.heard);
    EXPECT_NEAR(result.measuredHz, kToneCheckHz, 1.0);
    EXPECT_NEAR(result.levelDbfs, kToneCheckLevelDb, 0.5);
}

TEST_F(SimToneCheck, TheSelectedDeviceIsTheOneThatPlaysIt) {
    const auto result = checkLoopbackTone(port, "other", captureClock);
    EXPECT_TRUE(result.heard);
    EXPECT_EQ(result.deviceName, "他");
    EXPECT_TRUE(loopbackHeardAnything(*other));
    // Hearing the tone on the chosen device is not enough: the other one must have stayed silent
    // throughout.
    EXPECT_FALSE(loopbackHeardAnything(*speaker));
}

TEST_F(SimToneCheck, ADeafDeviceHearsNothingAndThatIsNoError) {
    speaker->setLoopbackSilent(true);
    // A call sound is playing as well, so the silence comes from the loopback and not from an idle
    // device.
    speaker->play(telephoneTone());
    const auto result = checkLoopbackTone(port, "", captureClock);
    EXPECT_FALSE(result.heard);
    // Hearing nothing is a result and not a failure: heard is false, the frequency stays 0 and the
    // error text is empty.
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.measuredHz, 0.0);
    // The check has to give up by itself when no tone arrives.
    EXPECT_LT(clock->elapsed(), 2s);
    EXPECT_FALSE(loopbackHeardAnything(*speaker));

    speaker->setLoopbackSilent(false);
    // The same port and device work again at once, so the deaf spell leaves nothing behind.
    EXPECT_TRUE(checkLoopbackTone(port, "", captureClock).heard);
}

// The render side of the port on its own.
class SimRender : public SimToneCheck {
  protected:
    // Opens the speaker for rendering, one step on the result of the one before: enumerator,
    // device, client, format, initialisation, render client. Each step is asserted because the
    // next one dereferences its result, and a fatal failure here keeps the test body from running.
    // The client is initialised but not started, which is left to each test.
    void SetUp() override {
        auto enumerator = port.createEnumerator();
        ASSERT_TRUE(enumerator.has_value());
        auto device = (*enumerator)->defaultCommunicationsRender();
        ASSERT_TRUE(device.has_value());
        auto activated = (*device)->activateClient();
        ASSERT_TRUE(activated.has_value());
        client = std::move(*activated);
        ASSERT_TRUE(client->mixFormat().has_value());
        ASSERT_TRUE(client->initializeRender().has_value());
        auto render = client->renderClient();
        ASSERT_TRUE(render.has_value());
        renderClient = std::move(*render);
    }

    std::uint32_t freeFrames() {
        const auto free = renderClient->freeFrames();
        EXPECT_TRUE(free.has_value());
        // A failed query is reported above and then counts as no room.
        return free.value_or(0);
    }

    // Frames whose samples are their number from `first` on, the right channel negated.
    static std::vector<float> numbered(int first, int frames) {
        // numbered(1, 480) gives 1, -1, 2, -2 and so on to 480, -480. Whole numbers this small are
        // exact as floats, and the sign shows at once if the channels are swapped.
        std::vector<float> out;
        for (int f = 0; f < frames; ++f) {
            out.push_back(static_cast<float>(first + f));
            out.push_back(-static_cast<float>(first + f));
        }
        return out;
    }

    std::unique_ptr<AudioClient> client;
    std::unique_ptr<AudioRenderClient> renderClient;
};

TEST_F(SimRender, AClientRendersOrCapturesNotBoth) {
    // SetUp has already initialised this client for rendering, so both ways into capturing must be
    // refused.
    EXPECT_FALSE(client->initializeLoopback().has_value());
    EXPECT_FALSE(client->captureClient().has_value());
}

TEST_F(SimRender, WrittenFramesPlayFromTheStartInOrder) {
    EXPECT_EQ(freeFrames(), 9600u);  // 200 ms
    ASSERT_TRUE(renderClient->write(numbered(1, 480)).has_value());
    EXPECT_EQ(freeFrames(), 9120u);
    clock->advance(50ms);  // not started: nothing plays
    EXPECT_EQ(freeFrames(), 9120u);
    EXPECT_FALSE(loopbackHeardAnything(*speaker));

    // Periods count from the device's beginning, not the stream's. The 50 ms above are five
    // periods of 10 ms, so the stream starts in period 5 and the checks below are relative to it.
    const std::int64_t startPeriod = speaker->periodsDone();
    auto stream = client->start();
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(renderClient->write(numbered(481, 480)).has_value());
    // No time has passed since the start, so both blocks of 480 frames are still queued.
    EXPECT_EQ(freeFrames(), 9600u - 960u);
    clock->advance(10ms);
    EXPECT_EQ(freeFrames(), 9600u - 480u);
    // 9200 frames do not fit in the 9120 free ones. The write is refused as a whole, as the empty
    // buffer further down confirms.
    EXPECT_FALSE(renderClient->write(std::vector<float>(2 * 9200, 0.0f)).has_value())
        << "more than is free";

    clock->advance(20ms);
    // 30 ms after the start, the 960 frames written have all played in the first 20 ms and the
    // buffer is empty again.
    EXPECT_EQ(freeFrames(), 9600u);
    std::vector<float> period(960);
    ASSERT_TRUE(speaker->mixPeriod(startPeriod, period));
    EXPECT_EQ(period[0], 1.0f);
    EXPECT_EQ(period[1], -1.0f);
    ASSERT_TRUE(speaker->mixPeriod(startPeriod + 1, period));
    EXPECT_EQ(period[0], 481.0f);
    // The last sample is the right channel of the block's last frame: 481 + 479 = 960, negated.
    EXPECT_EQ(period[959], -960.0f);
    EXPECT_FALSE(speaker->mixPeriod(startPeriod + 2, period));

    // After an underrun, new frames start now.
    ASSERT_TRUE(renderClient->write(numbered(1, 480)).has_value());
    clock->advance(10ms);
    // The write came 30 ms after the start, so it lands in the fourth period and does not fill the
    // gap in the third.
    ASSERT_TRUE(speaker->mixPeriod(startPeriod + 3, period));
    EXPECT_EQ(period[0], 1.0f);
}

TEST_F(SimRender, StoppingDropsWhatHasNotPlayed) {
    const std::int64_t startPeriod = speaker->periodsDone();
    auto stream = client->start();
    ASSERT_TRUE(stream.has_value());
    // 4800 frames are 100 ms of sound, of which only 20 ms get to play before the stop.
    ASSERT_TRUE(renderClient->write(std::vector<float>(2 * 4800, 0.25f)).has_value());
    clock->advance(20ms);
    // Letting go of the stream object is what stops the client.
    stream->reset();
    // Longer than the 80 ms that were still queued, so leftover frames would have had time to show
    // up.
    clock->advance(100ms);
    std::vector<float> period(960);
    EXPECT_TRUE(speaker->mixPeriod(startPeriod + 1, period));
    EXPECT_FALSE(speaker->mixPeriod(startPeriod + 2, period));
    EXPECT_FALSE(speaker->playing());
}

TEST_F(SimRender, ItMixesWithCallSounds) {
    // 480 samples make exactly one period for a single channel.
    const auto cycle = std::make_shared<const std::vector<float>>(480, 0.5f);
    speaker->play(std::make_shared<const CallSound>(std::vector<CallSound::Part>{{cycle, 0}}));
    const std::int64_t startPeriod = speaker->periodsDone();
    auto stream = client->start();
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(renderClient->write(std::vector<float>(960, 0.25f)).has_value());
    clock->advance(10ms);
    std::vector<float> period(960);
    ASSERT_TRUE(speaker->mixPeriod(startPeriod, period));
    // 0.5 + 0.25 is exact in binary, so == is fine. The last sample, checked next, is on the right
    // channel, which shows that the one-channel call sound reaches both sides.
    EXPECT_EQ(period[0], 0.75f);
    EXPECT_EQ(period[959], 0.75f);
}

}  // namespace
}  // namespace quorvane::sim
