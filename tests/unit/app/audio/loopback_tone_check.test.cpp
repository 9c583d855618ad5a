/*
 * Checks the self-test that plays a quiet tone on an output device and listens for it through
 * loopback capture. The fixture runs it on a scripted port with a clock that needs no real time,
 * and keeps the port so that a test can read its event log afterwards. The cases vary the device,
 * the format, foreign sounds and the step that fails; silence counts as "not heard" and not as an
 * error. The last group calls the measuring function directly with generated samples.
 */
#include "app/audio/loopback_tone_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "support/fake_audio_port.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioPort;
using testing::FakeAudioScript;
using testing::FakePacket;
using testing::FakeTone;
using testing::InstantCaptureClock;
using V = std::vector<std::string>;

FakeAudioScript speakers() {
    FakeAudioScript script;
    script.endpoints = {{"{a}", "スピーカー A"}, {"{b}", "ヘッドセット B"}};
    script.defaultEndpoint = {"{default}", "既定のスピーカー"};
    return script;
}

class LoopbackToneCheck : public ::testing::Test {
  protected:
    // The port is kept in the fixture because the tests read its log after the check has returned.
    // An empty id stands for the default device.
    ToneCheckResult check(FakeAudioScript script, const std::string& id = "") {
        port = std::make_unique<FakeAudioPort>(std::move(script));
        return checkLoopbackTone(*port, id, clock);
    }

    std::shared_ptr<InstantCaptureClock> clock = std::make_shared<InstantCaptureClock>();
    std::unique_ptr<FakeAudioPort> port;
};

TEST_F(LoopbackToneCheck, HearsTheQuietToneItPlays) {
    const auto result = check(speakers());

    EXPECT_TRUE(result.heard);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.deviceName, "既定のスピーカー");
    EXPECT_EQ(result.expectedHz, 1000.0);
    EXPECT_NEAR(result.measuredHz, 1000.0, 1.0);
    EXPECT_NEAR(result.levelDbfs, -30.0, 0.5);
    // Quick: the tone's 0.8 s, the tail, and nothing like the 1.6 s limit.
    EXPECT_LT(clock->elapsed(), 1200ms);
}

TEST_F(LoopbackToneCheck, CapturesBeforeItPlaysAndReleasesInReverse) {
    const auto result = check(speakers());
    ASSERT_TRUE(result.heard);

    const V events = port->log().events();
    const auto at = [&](const std::string& event) {
        return std::ranges::find(events, event) - events.begin();
    };
    // If playback came first, the beginning of the tone could be over before the capture was
    // running.
    EXPECT_LT(at("start stream"), at("initialize render"));
    // Playback and capture each hold a client of the same device. The playback side goes first,
    // and the shared device is released after both clients.
    EXPECT_EQ(port->log().releases(),
              (V{"stop render stream", "release render client", "free mix format",
                 "release client {default}", "stop stream", "release capture client",
                 "free mix format", "release client {default}", "release device {default}",
                 "release enumerator", "leave apartment"}));
    // Whatever the loopback had queued was read before the stream was stopped.
    EXPECT_EQ(port->queuedPackets(), 0u);
}

TEST_F(LoopbackToneCheck, UsesTheSelectedDevice) {
    const auto result = check(speakers(), "{b}");
    EXPECT_TRUE(result.heard);
    EXPECT_EQ(result.deviceName, "ヘッドセット B");
    const V events = port->log().events();
    EXPECT_NE(std::ranges::find(events, "activate client {b}"), events.end());
    EXPECT_EQ(std::ranges::find(events, "activate client {default}"), events.end());
}

TEST_F(LoopbackToneCheck, HearsItInAPcm16MixFormatToo) {
    auto script = speakers();
    // The format applies to playing and capturing alike, so the tone passes through 16-bit samples
    // in both directions and must keep its pitch and level.
    script.format = {kWaveFormatPcm, 2, 44100, 16};
    const auto result = check(script);
    EXPECT_TRUE(result.heard);
    EXPECT_NEAR(result.measuredHz, 1000.0, 1.0);
    EXPECT_NEAR(result.levelDbfs, -30.0, 0.5);
}

TEST_F(LoopbackToneCheck, ASilentLoopbackIsNotHeardAndNoError) {
    auto script = speakers();
    script.loopbackHearsRender = false;  // no packet at all
    const auto result = check(script);
    EXPECT_FALSE(result.heard);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.measuredHz, 0.0);
    // The lowest level the measurement reports; digital silence would otherwise be minus infinity.
    EXPECT_EQ(result.levelDbfs, -240.0);
    EXPECT_EQ(result.deviceName, "既定のスピーカー");
    EXPECT_LT(clock->elapsed(), 2s);
}

TEST_F(LoopbackToneCheck, SilentPacketsAreNotHeardEither) {
    auto script = speakers();
    script.loopbackHearsRender = false;
    port = std::make_unique<FakeAudioPort>(script);
    // Alternates the two forms of silence, a packet without data and one flagged silent. The 200
    // packets of 480 frames are 2 s at 48000 Hz, longer than the check listens.
    for (int i = 0; i < 100; ++i) {
        port->queue(FakePacket::withoutData(480));
        port->queueSamples(std::vector<float>(960, 0.0f), 480, kPacketSilent);
    }
    const auto result = checkLoopbackTone(*port, "", clock);
    EXPECT_FALSE(result.heard);
    EXPECT_TRUE(result.error.empty()) << result.error;
}

// Another sound on the device, while the loopback does not hear the program's tone.
class AnotherTone : public LoopbackToneCheck, public ::testing::WithParamInterface<double> {};

// The foreign tones are far louder than the test tone and as close as 25 Hz to it, so neither
// loudness nor being roughly near 1000 Hz may be enough.
TEST_P(AnotherTone, DoesNotCountAsTheTestTone) {
    auto script = speakers();
    script.loopbackHearsRender = false;
    script.loopbackTones = {{GetParam(), 0.5f}};
    const auto result = check(script);
    EXPECT_FALSE(result.heard) << result.measuredHz;
    EXPECT_EQ(result.measuredHz, 0.0);
    EXPECT_TRUE(result.error.empty()) << result.error;
}

// The telephone's 400 Hz, 480 Hz and 350 Hz doubled, and tones near the test tone.
INSTANTIATE_TEST_SUITE_P(LoopbackToneCheck, AnotherTone,
                         ::testing::Values(400.0, 960.0, 1050.0, 1030.0, 975.0));

// A sine of amplitude 0.5 lies at about -9 dBFS, some 21 dB above the test tone. The level must
// still come out as -30, so it has to be that of the tone and not of the whole signal.
TEST_F(LoopbackToneCheck, ALoudTelephoneToneDoesNotHideIt) {
    auto script = speakers();
    script.loopbackTones = {{400.0, 0.5f}, {480.0, 0.3f}};
    const auto result = check(script);
    EXPECT_TRUE(result.heard);
    EXPECT_NEAR(result.measuredHz, 1000.0, 1.0);
    EXPECT_NEAR(result.levelDbfs, -30.0, 0.5);
}

// The apply function edits the script before the run. The lambdas given for it capture nothing,
// which is what lets them convert to a plain function pointer.
struct Failure {
    std::string name;
    void (*apply)(FakeAudioScript&);
    std::string sentence;
};

class FailingCall : public LoopbackToneCheck, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailingCall, GivesTheSentenceWithTheSystemsReason) {
    auto script = speakers();
    GetParam().apply(script);
    const auto result = check(script);
    EXPECT_FALSE(result.heard);
    EXPECT_EQ(result.error, GetParam().sentence);
    EXPECT_EQ(result.measuredHz, 0.0);
    // Wherever the check fails, leaving the apartment is the last release.
    EXPECT_EQ(port->log().releases().back(), "leave apartment");
}

// Must stay above the cases, which build their expected sentences from it.
const AudioError kReason{"エラーです。 (0x88890004)"};

// The sentence tells which side failed. Opening the playback has one sentence for its three steps,
// and a failure to write once it runs has another. The capture service and the capture start pass
// on the system's reason alone.
INSTANTIATE_TEST_SUITE_P(
    LoopbackToneCheck, FailingCall,
    ::testing::Values(
        Failure{"Enumerator", [](FakeAudioScript& s) { s.enumeratorError = kReason; },
                "オーディオ初期化失敗: " + kReason.message},
        Failure{"NoDefault", [](FakeAudioScript& s) { s.defaultEndpoint.reset(); },
                "既定の出力デバイスが見つかりません: 要素が見つかりません。 (0x80070490)"},
        Failure{"Activate", [](FakeAudioScript& s) { s.activateError = kReason; },
                "オーディオクライアント取得失敗: " + kReason.message},
        Failure{"Loopback", [](FakeAudioScript& s) { s.initializeError = kReason; },
                "ループバック初期化失敗: " + kReason.message},
        Failure{"CaptureService", [](FakeAudioScript& s) { s.serviceError = kReason; },
                kReason.message},
        Failure{"CaptureStart", [](FakeAudioScript& s) { s.startError = kReason; },
                kReason.message},
        Failure{"RenderInitialize", [](FakeAudioScript& s) { s.renderInitializeError = kReason; },
                "テスト音を再生できません: " + kReason.message},
        Failure{"RenderService", [](FakeAudioScript& s) { s.renderServiceError = kReason; },
                "テスト音を再生できません: " + kReason.message},
        Failure{"RenderStart", [](FakeAudioScript& s) { s.renderStartError = kReason; },
                "テスト音を再生できません: " + kReason.message},
        Failure{"RenderWrite", [](FakeAudioScript& s) { s.renderWriteError = kReason; },
                "テスト音の再生エラー: " + kReason.message}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST_F(LoopbackToneCheck, AStoredDeviceThatIsGoneIsNamedSo) {
    const auto result = check(speakers(), "{gone}");
    EXPECT_FALSE(result.heard);
    EXPECT_EQ(result.error, "選択した出力デバイスが見つかりません（接続を確認してください）");
}

TEST_F(LoopbackToneCheck, ACaptureErrorWhilePlayingGivesTheSentence) {
    port = std::make_unique<FakeAudioPort>(speakers());
    // Queued before the check begins, so the capture fails when it reads this packet. Playback is
    // already set up by then, and the releases are the same as after a successful run.
    port->queue(FakePacket::failingSize("取得できません。 (0x88890004)"));
    const auto result = checkLoopbackTone(*port, "", clock);
    EXPECT_FALSE(result.heard);
    EXPECT_EQ(result.error, "音声取得エラー: 取得できません。 (0x88890004)");
    EXPECT_EQ(port->log().releases(),
              (V{"stop render stream", "release render client", "free mix format",
                 "release client {default}", "stop stream", "release capture client",
                 "free mix format", "release client {default}", "release device {default}",
                 "release enumerator", "leave apartment"}));
}

// The measurement on its own.

std::vector<float> sine(double hz, double amplitude, double seconds, int rate = 48000) {
    // 0.8 s at 48000 Hz give 38400 samples.
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    }
    return out;
}

TEST(MeasureTone, FindsASteadySineAndItsLevel) {
    // The sine is 3 Hz off the expected 1000, which still counts as the tone, and the result must
    // name the 1003 Hz found and not the pitch asked for.
    const auto m = measureTone(sine(1003, 0.1, 0.8), 48000, 1000);
    EXPECT_TRUE(m.heard);
    EXPECT_NEAR(m.measuredHz, 1003, 0.5);
    // The level is that of the effective value, amplitude divided by the square root of 2: for 0.1
    // that is about -23 dBFS.
    EXPECT_NEAR(m.levelDbfs, 20 * std::log10(0.1 / std::numbers::sqrt2), 0.3);
    EXPECT_GT(m.heardSeconds, 0.6);
}

TEST(MeasureTone, ABlipIsTooShort) {
    auto samples = std::vector<float>(48000, 0.0f);
    const auto blip = sine(1000, 0.1, 0.15);
    // The blip covers 7200 samples from 20000 on, so silence surrounds it and its pitch is right;
    // its length alone rules it out.
    std::ranges::copy(blip, samples.begin() + 20000);
    EXPECT_FALSE(measureTone(samples, 48000, 1000).heard);
}

TEST(MeasureTone, NoiseIsNotATone) {
    // A fixed seed repeats the same noise on each run, so the result does not vary.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> samples(96000);
    for (auto& s : samples) {
        s = noise(random);
    }
    const auto m = measureTone(samples, 48000, 1000);
    EXPECT_FALSE(m.heard);
    EXPECT_EQ(m.measuredHz, 0.0);
}

TEST(MeasureTone, TheToneUnderModerateNoiseIsStillHeard) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);  // -40 dB
    // 0.0447 divided by the square root of 2 is about 0.0316, or -30 dBFS, which puts the tone 10
    // dB above the noise.
    auto samples = sine(1000, 0.0447, 1.0);              // -30 dB
    for (auto& s : samples) {
        s += noise(random);
    }
    EXPECT_TRUE(measureTone(samples, 48000, 1000).heard);
}

// No samples and a rate of zero are both answered with "not heard", and pure zeros report the
// floor of -240.
TEST(MeasureTone, NothingToMeasure) {
    EXPECT_FALSE(measureTone({}, 48000, 1000).heard);
    EXPECT_FALSE(measureTone(sine(1000, 0.1, 1.0), 0, 1000).heard);
    EXPECT_EQ(measureTone(std::vector<float>(48000, 0.0f), 48000, 1000).levelDbfs, -240.0);
}

}  // namespace
}  // namespace quorvane
