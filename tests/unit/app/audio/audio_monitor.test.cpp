/*
 * Drives the audio monitor through a scripted port and a clock that moves only when a test steps
 * it, so captures, gaps and retries run without real waiting. A test starts the monitor, waits
 * until its thread sits on a ticker, queues packets, ticks, and then reads the detector or the
 * monitor's info. Port and clock write to one event log, which lets the tests check the order of
 * releases across both. The cases cover sample conversion, silence, device search, failures with
 * retry, changes of the default device and long gaps.
 */
#include "app/audio/audio_monitor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "detect/config.hpp"
#include "support/fake_audio_port.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::FakeAudioPort;
using testing::FakeAudioScript;
using testing::FakePacket;
using testing::SteppedClock;
using V = std::vector<std::string>;

const std::string kNotFound = "選択した出力デバイスが見つかりません（接続を確認してください）";

// The default endpoint is not among the listed ones, so a test can tell from the name or id
// whether a device came from the search or from the default. The format is left as the fake sets
// it; the tests that count samples rely on two float channels at 48000 Hz.
FakeAudioScript twoSpeakers() {
    FakeAudioScript script;
    script.endpoints = {
        {"{a}", "スピーカー A"},
        {"{b}", "ヘッドセット B"},
    };
    script.defaultEndpoint = {"{default}", "既定のスピーカー"};
    return script;
}

// Appends the parts in the order given, so an expected log reads from the first release to the
// last.
V joined(std::initializer_list<V> parts) {
    V all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Capturing "{b}": the search passes "{a}" and releases it, then the list.
const V kSearch{"release device {a}", "release list"};
// The device outlives the client activated on it, so these releases end every capture that found
// "{b}". This list and kSearch must stay above kCaptureReleases, whose initializer reads them:
// objects in one file are initialized in the order they are defined.
const V kAfterDevice{"release device {b}", "release enumerator", "leave apartment"};
// The releases of a capture that reached the packet loop, in the order they must happen.
const V kCaptureReleases = joined({kSearch,
                                   {"stop ticker", "stop stream", "release capture client",
                                    "free mix format", "release client {b}"},
                                   kAfterDevice});

class AudioMonitorTest : public ::testing::Test {
  protected:
    // May be called again within one test; the new port and monitor replace the old ones, while
    // the log and the clock carry on.
    void make(FakeAudioScript script) {
        port = std::make_shared<FakeAudioPort>(std::move(script), log);
        monitor = newAudioMonitor(port, clock);
    }

    // Returns once the monitor's thread waits on a ticker. That is also the case when opening
    // failed and the thread waits to retry, so success here does not prove that a device is open;
    // Info().ok tells.
    void startCapturing(const std::string& id, detect::Config cfg = detect::DefaultConfig()) {
        monitor->Start(id, cfg);
        ASSERT_TRUE(clock->waitUntilTicking()) << monitor->Info().err;
    }

    // Every sample the detector has taken, whole frames and pending ones.
    std::int64_t pushedSamples() {
        std::int64_t samples = -1;
        monitor->With([&](detect::Detector& det) {
            samples =
                det.frameNo() * det.frameLen() + static_cast<std::int64_t>(det.pendingSamples());
        });
        return samples;
    }

    // The log must be declared before the clock, whose initializer takes it. The monitor comes
    // last and so is destroyed first, before the fixture lets go of the port and the clock.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>(log);
    std::shared_ptr<FakeAudioPort> port;
    std::unique_ptr<AudioMonitor> monitor;
};

// Values on a 2^-12 grid, so that sums and halves of two of them are exact in float.
float onGrid(double value) {
    // For example, 0.3 * 4096 = 1228.8 is rounded to 1229, which gives about 0.30005.
    return static_cast<float>(std::round(value * 4096.0) / 4096.0);
}

struct FormatCase {
    const char* name;
    MixFormat format;
};

// GoogleTest finds this overload through the namespace of its argument and prints the case's name
// in failure messages instead of its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioMonitorFormats : public AudioMonitorTest,
                            public ::testing::WithParamInterface<FormatCase> {};

// Feeds the same signal to the monitor as stereo packets and to a second detector as one mono
// block. Both must end in the same state, which shows that neither the mixing down nor the cutting
// into packets changes what the detector sees.
TEST_P(AudioMonitorFormats, FeedsTheChannelAverageAtTheMixRate) {
    const MixFormat format = GetParam().format;
    FakeAudioScript script = twoSpeakers();
    script.format = format;
    make(script);
    startCapturing("{b}");

    const int rate = static_cast<int>(format.samplesPerSec);
    // Packets of uneven sizes, one of them longer than a second, over two ticks. Left and right
    // differ by ±d around the mono signal m, so their average is m exactly.
    const std::uint32_t sizes[] = {441, 1000, static_cast<std::uint32_t>(rate) + 123, 37};
    std::vector<float> expected;
    // Runs on across the packets, so the sines continue without a jump where one packet ends and
    // the next begins.
    std::size_t n = 0;
    for (std::size_t p = 0; p < std::size(sizes); ++p) {
        std::vector<float> floats;
        std::vector<std::int16_t> ints;
        for (std::uint32_t f = 0; f < sizes[p]; ++f, ++n) {
            const double t = static_cast<double>(n) / rate;
            const float m = onGrid(0.3 * std::sin(2 * std::numbers::pi * 425.0 * t) +
                                   0.05 * std::sin(2 * std::numbers::pi * 1900.0 * t));
            // The offset changes size and sign from sample to sample, so feeding one channel alone
            // would not match the expected average. The sum stays below 0.35 + 0.125 = 0.475 in
            // size, far from overflowing 16 bits.
            const float d = (n % 3 == 0) ? onGrid(0.125) : onGrid(-0.0625);
            if (format.bitsPerSample == 16) {
                // A step of the 2^-12 grid is 8 steps of a 16-bit sample, so this conversion loses
                // nothing.
                const auto m16 = static_cast<std::int16_t>(m * 32768.0f);
                const auto d16 = static_cast<std::int16_t>(d * 32768.0f);
                ints.push_back(static_cast<std::int16_t>(m16 + d16));
                ints.push_back(static_cast<std::int16_t>(m16 - d16));
                expected.push_back(static_cast<float>(m16) / 32768.0f);
            } else {
                floats.push_back(m + d);
                floats.push_back(m - d);
                expected.push_back(m);
            }
        }
        if (format.bitsPerSample == 16) {
            port->queueSamples(ints, sizes[p]);
        } else {
            port->queueSamples(floats, sizes[p]);
        }
        // Two packets are queued before each tick, so one tick has to drain more than a single
        // packet.
        if (p == 1 || p == 3) {
            clock->tick();
        }
    }

    detect::Config cfg = detect::DefaultConfig();
    // The monitor is started with the default configuration and must put the device's mix rate in
    // its place, so the reference does the same.
    cfg.SampleRate = rate;
    detect::Detector reference(cfg);
    reference.Push(expected);

    ASSERT_TRUE(monitor->With([&](detect::Detector& det) {
        EXPECT_EQ(det.config(), cfg);
        // A frame is 20 ms long: 960 samples at 48000 Hz, 882 at 44100 Hz.
        EXPECT_EQ(det.frameLen(), rate * 20 / 1000);
        EXPECT_EQ(det.frameNo(), reference.frameNo());
        EXPECT_EQ(det.pendingSamples(), reference.pendingSamples());
        EXPECT_EQ(det.status(), reference.status());
        EXPECT_TRUE(std::ranges::equal(det.history().bands(), reference.history().bands()));
    }));
    // The packets add up to 49601 samples at 48000 Hz and 45701 at 44100 Hz, which is 51 whole
    // frames in both cases.
    EXPECT_GE(reference.frameNo(), 50);  // more than a second of audio
    EXPECT_TRUE(monitor->Info().ok);
    EXPECT_EQ(monitor->Info().name, "ヘッドセット B");
    EXPECT_EQ(clock->period(), 10ms);
}

INSTANTIATE_TEST_SUITE_P(
    MixFormats, AudioMonitorFormats,
    ::testing::Values(FormatCase{"Float48k", {kWaveFormatIeeeFloat, 2, 48000, 32}},
                      FormatCase{"Pcm16At44k", {kWaveFormatPcm, 2, 44100, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioMonitorTest, SilentPacketsPushZerosOfTheirLength) {
    make(twoSpeakers());
    startCapturing("{a}");
    // The buffer holds 0.5 on purpose: the silent flag must win over the data, or the level below
    // would not be that of zeros.
    port->queueSamples(std::vector<float>(2 * 1440, 0.5f), 1440, kPacketSilent);
    port->queue(FakePacket::withoutData(600));
    clock->tick();

    // 1440 + 600 samples, which is 2 whole frames and 120 pending.
    EXPECT_EQ(pushedSamples(), 2040);
    monitor->With([](detect::Detector& det) {
        EXPECT_EQ(det.frameNo(), 2);
        EXPECT_EQ(det.status().LevelDB, -240.0);
    });
}

// Four ticks of 10 ms make one block, so 200 ticks give 50 blocks of rate / 25 samples: 1920 at
// 48000 Hz, 1764 at 44100 Hz. Together that is 2 * rate, with nothing lost to rounding at either
// rate.
TEST_F(AudioMonitorTest, TwoSecondsWithoutPacketsPushTwoSecondsOfZerosInBlocksOf40ms) {
    for (const int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        FakeAudioScript script = twoSpeakers();
        script.format.samplesPerSec = static_cast<std::uint32_t>(rate);
        make(script);
        startCapturing("{a}");
        // One packet, then nothing: the gap is measured from the last packet.
        port->queueSamples(std::vector<float>(2 * 480, 0.0f), 480);
        clock->tick();
        // The packet has to be in before the gap is measured; otherwise the first block would not
        // fall on the fourth tick.
        ASSERT_EQ(pushedSamples(), 480);

        std::vector<std::int64_t> blocks;
        std::int64_t before = pushedSamples();
        for (int t = 1; t <= 200; ++t) {
            clock->tick();
            const std::int64_t now = pushedSamples();
            if (now != before) {
                EXPECT_EQ(t % 4, 0) << "a block after " << t << " ticks";
                blocks.push_back(now - before);
            }
            before = now;
        }
        EXPECT_EQ(blocks, std::vector<std::int64_t>(50, rate / 25));
        EXPECT_EQ(pushedSamples(), 480 + 2 * rate);
        monitor->With([](detect::Detector& det) {
            EXPECT_EQ(det.status().Kind, "無音");
            EXPECT_GE(det.status().ElapsedSec, 2.0);
        });
        // Ends this capture before the next round replaces its port and monitor.
        monitor->Stop();
    }
}

TEST_F(AudioMonitorTest, AnIdNotAmongTheActiveEndpointsWaitsWithoutADetector) {
    FakeAudioScript script = twoSpeakers();
    // The failing item stands first, so the search must step over it and still look at the others.
    // It was never obtained and has no release in the log below.
    script.endpoints.insert(script.endpoints.begin(), {"{gone}", "壊れた項目", /*itemFails=*/true});
    make(script);
    monitor->Start("{B}", detect::DefaultConfig());  // ids compare byte for byte
    ASSERT_TRUE(clock->waitUntilTicking());          // the wait before the next try
    monitor->Stop();

    // The error text is still there after Stop, because the failed attempt left it and no later
    // one succeeded.
    const AudioInfo info = monitor->Info();
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.err, kNotFound);
    EXPECT_EQ(info.name, "");
    bool called = false;
    EXPECT_FALSE(monitor->With([&](detect::Detector&) { called = true; }));
    EXPECT_FALSE(called);
    // "stop ticker" comes last because the wait for the next try begins only after everything of
    // the failed attempt has been released.
    EXPECT_EQ(log->releases(), (V{"release device {a}", "release device {b}", "release list",
                                  "release enumerator", "leave apartment", "stop ticker"}));
}

TEST_F(AudioMonitorTest, TheSearchStopsAtTheRequestedIdAndAnEmptyIdTakesTheDefault) {
    make(twoSpeakers());
    startCapturing("{a}");
    EXPECT_EQ(monitor->Info().name, "スピーカー A");
    monitor->Stop();
    EXPECT_EQ(log->events()[2], "enumerate");
    // The search ends at the match, so the item after it is not even fetched.
    EXPECT_EQ(std::ranges::count(log->events(), "item {b}"), 0);

    // Without clearing, the counts below would include the enumeration of the first capture.
    log->clear();
    startCapturing("");
    EXPECT_EQ(monitor->Info().name, "既定のスピーカー");
    monitor->Stop();
    // An empty id asks for the default device directly and needs no list.
    EXPECT_EQ(std::ranges::count(log->events(), "enumerate"), 0);
    EXPECT_EQ(std::ranges::count(log->events(), "activate client {default}"), 1);
}

// One way for a capture to fail. Without a packet the failure lies in the script and hits while
// the device is opened. The releases are those of the attempt itself; the test adds the "stop
// ticker" of the wait that follows.
struct FailureCase {
    const char* name;
    FakeAudioScript script;
    std::optional<FakePacket> packet;  // a failing packet call after capture began
    std::string err;
    V releases;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioMonitorFailures : public AudioMonitorTest,
                             public ::testing::WithParamInterface<FailureCase> {};

// Each case must show its error, send one notice, give back what it had acquired and then wait for
// the retry interval instead of the 10 ms of a running capture.
TEST_P(AudioMonitorFailures, ShowTheirTextReleaseInReverseOrderAndWaitToRetry) {
    const FailureCase& c = GetParam();
    make(c.script);
    std::vector<std::string> notices;
    monitor->setNotice([&](const std::string& line) { notices.push_back(line); });
    monitor->Start("{b}", detect::DefaultConfig());
    if (c.packet) {
        ASSERT_TRUE(clock->waitUntilTicking());
        // One good frame of 960 samples goes in ahead of the failing packet, so a detector that
        // was not started over would show frame 1 below.
        port->queueSamples(std::vector<float>(2 * 960, 0.25f), 960);
        port->queue(*c.packet);
        clock->tick();
    }
    // After a packet failure this is a second ticker, the one of the retry wait; the capture's own
    // was stopped during the release.
    ASSERT_TRUE(clock->waitUntilTicking());
    EXPECT_EQ(clock->period(), AudioMonitor::kRetryEvery);

    const AudioInfo info = monitor->Info();
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.err, c.err);
    EXPECT_EQ(notices, V{"音声を取り込めません: " + c.err + "（自動で取り込み直します）"});
    // A capture that failed while running keeps its detector, started over: what it heard
    // belonged to a stream that is gone.
    EXPECT_EQ(monitor->With([](detect::Detector& det) { EXPECT_EQ(det.frameNo(), 0); }),
              c.packet.has_value());
    monitor->Stop();
    // A failing packet therefore logs "stop ticker" twice: once inside the capture's releases and
    // once when Stop ends the wait.
    EXPECT_EQ(log->releases(), joined({c.releases, {"stop ticker"}}));
    EXPECT_EQ(port->changeWatches(), 0u);
}

// The pointer to member selects which call of the script fails, so one helper serves all the steps
// of opening. The same system text is used each time, and the expected error shows which sentence,
// if any, is put before it.
FailureCase failingAt(const char* name, std::optional<AudioError> FakeAudioScript::*step,
                      std::string err, V releases) {
    FakeAudioScript script = twoSpeakers();
    script.*step = AudioError{"エラー 0x8000FFFF"};
    return {name, script, std::nullopt, std::move(err), std::move(releases)};
}

// Both packet failures happen in a capture that is fully open, so they share one error text and
// the complete list of releases.
FailureCase failingPacket(const char* name, FakePacket packet) {
    return {name, twoSpeakers(), std::move(packet), "音声取得エラー: 装置が取り外されました",
            kCaptureReleases};
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AudioMonitorFailures,
    ::testing::Values(
        failingAt("Enumerator", &FakeAudioScript::enumeratorError,
                  "オーディオ初期化失敗: エラー 0x8000FFFF", {"leave apartment"}),
        failingAt("Enumeration", &FakeAudioScript::listError, "エラー 0x8000FFFF",
                  {"release enumerator", "leave apartment"}),
        failingAt("Activation", &FakeAudioScript::activateError,
                  "オーディオクライアント取得失敗: エラー 0x8000FFFF",
                  joined({kSearch, kAfterDevice})),
        failingAt("MixFormat", &FakeAudioScript::mixFormatError, "エラー 0x8000FFFF",
                  joined({kSearch, {"release client {b}"}, kAfterDevice})),
        failingAt("Initialize", &FakeAudioScript::initializeError,
                  "ループバック初期化失敗: エラー 0x8000FFFF",
                  joined({kSearch, {"free mix format", "release client {b}"}, kAfterDevice})),
        failingAt("CaptureService", &FakeAudioScript::serviceError, "エラー 0x8000FFFF",
                  joined({kSearch, {"free mix format", "release client {b}"}, kAfterDevice})),
        failingAt("StreamStart", &FakeAudioScript::startError, "エラー 0x8000FFFF",
                  joined({kSearch,
                          {"release capture client", "free mix format", "release client {b}"},
                          kAfterDevice})),
        failingPacket("PacketSize", FakePacket::failingSize("装置が取り外されました")),
        failingPacket("GetBuffer", FakePacket::failingBuffer("装置が取り外されました"))),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing but the enumerator has been acquired when the lookup of the default fails, so the log is
// short.
TEST_F(AudioMonitorTest, NoDefaultDeviceNamesTheSystemError) {
    FakeAudioScript script = twoSpeakers();
    script.defaultEndpoint.reset();
    make(script);
    monitor->Start("", detect::DefaultConfig());
    ASSERT_TRUE(clock->waitUntilTicking());
    monitor->Stop();
    EXPECT_EQ(monitor->Info().err,
              "既定の出力デバイスが見つかりません: 要素が見つかりません。 (0x80070490)");
    EXPECT_EQ(log->releases(), (V{"release enumerator", "leave apartment", "stop ticker"}));
}

TEST_F(AudioMonitorTest, StopReturnsAfterEverythingIsReleasedAndTwiceIsHarmless) {
    make(twoSpeakers());
    monitor->Stop();  // nothing runs yet
    startCapturing("{b}");
    port->queueSamples(std::vector<float>(2 * 960, 0.25f), 960);
    clock->tick();
    ASSERT_TRUE(monitor->Info().ok);

    monitor->Stop();
    EXPECT_EQ(log->releases(), kCaptureReleases);
    // An unchanged event count shows that the second Stop did not touch the port or the clock
    // again.
    const auto events = log->events().size();
    monitor->Stop();
    EXPECT_EQ(log->events().size(), events);

    const AudioInfo info = monitor->Info();
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.err, "");
    // Stop clears ok but keeps the name of the last device. The detector is no longer reachable,
    // so With returns false without calling back.
    EXPECT_EQ(info.name, "ヘッドセット B");
    EXPECT_FALSE(monitor->With([](detect::Detector&) {}));
}

TEST_F(AudioMonitorTest, StartWhileCapturingStartsOverWithAFreshDetector) {
    make(twoSpeakers());
    startCapturing("{b}");
    port->queueSamples(std::vector<float>(2 * 4800, 0.25f), 4800);
    clock->tick();
    // 4800 samples are 5 frames of 960, so the count of 0 after the restart cannot be a leftover.
    ASSERT_TRUE(monitor->With([](detect::Detector& det) { EXPECT_EQ(det.frameNo(), 5); }));

    detect::Config changed = detect::DefaultConfig();
    changed.SilenceDB = -42;
    // There is no Stop in between: Start itself has to end the running capture first.
    startCapturing("{b}", changed);

    ASSERT_TRUE(monitor->With([](detect::Detector& det) {
        EXPECT_EQ(det.frameNo(), 0);
        EXPECT_EQ(det.config().SilenceDB, -42);
        EXPECT_EQ(det.config().SampleRate, 48000);
    }));
    // The old capture released everything before the new one entered its apartment.
    const auto events = log->events();
    const auto left = std::ranges::find(events, "leave apartment");
    // The search begins one past the start of the log to skip the first capture's own entry and
    // find the second one.
    const auto entered =
        std::ranges::find(std::next(events.begin()), events.end(), "enter apartment");
    EXPECT_LT(left, entered);
    EXPECT_EQ(clock->tickersStarted(), 2);
}

// If the mutex stayed locked after the throw, both Info and the capture thread's next push would
// block.
TEST_F(AudioMonitorTest, WithReleasesTheMutexWhenTheCallbackThrows) {
    make(twoSpeakers());
    startCapturing("{a}");
    EXPECT_THROW(monitor->With([](detect::Detector&) { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(monitor->Info().ok);
    port->queueSamples(std::vector<float>(2 * 960, 0.25f), 960);
    clock->tick();  // the capture thread can still push
    EXPECT_EQ(pushedSamples(), 960);
}

TEST_F(AudioMonitorTest, AFailingDeviceIsOpenedAgainEveryRetryAndReportedOnce) {
    FakeAudioScript failing = twoSpeakers();
    failing.activateError = AudioError{"デバイスは使用中です (0x8889000A)"};
    make(failing);
    std::vector<std::string> notices;
    monitor->setNotice([&](const std::string& line) { notices.push_back(line); });
    // The device fails here, so this returns on the ticker of the retry wait.
    startCapturing("{b}");
    const std::uint64_t firstStream = monitor->Info().stream;
    for (int i = 0; i < 3; ++i) {  // three more tries, all failing
        clock->tick();
        ASSERT_TRUE(clock->waitUntilTicking());
    }
    // One ticker for the first wait and one after each of the three further tries.
    EXPECT_EQ(clock->tickersStarted(), 4);
    // The event is logged for a successful activation, so failed tries leave no trace of it.
    EXPECT_EQ(std::ranges::count(log->events(), "activate client {b}"), 0);
    // Four failures with the same cause give a single notice, so the log is not flooded while a
    // device stays in use.
    EXPECT_EQ(notices.size(), 1u);

    // The script is replaced while the monitor waits, and the next tick starts the try that finds
    // the device working.
    port->setScript(twoSpeakers());
    clock->tick();
    ASSERT_TRUE(clock->waitUntilTicking());
    EXPECT_EQ(clock->period(), std::chrono::milliseconds(10));
    const AudioInfo info = monitor->Info();
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.name, "ヘッドセット B");
    // Failed tries do not use up stream numbers; the number moves when a capture succeeds again.
    EXPECT_EQ(info.stream, firstStream + 1);
    EXPECT_EQ(notices.back(), "音声の取り込みを再開しました: ヘッドセット B");
    port->queueSamples(std::vector<float>(2 * 960, 0.25f), 960);
    clock->tick();
    EXPECT_EQ(pushedSamples(), 960);
}

TEST_F(AudioMonitorTest, AChosenDeviceThatIsAbsentAtFirstIsCapturedOnceItAppears) {
    FakeAudioScript withoutB = twoSpeakers();
    // Removes "{b}", so the list holds "{a}" alone.
    withoutB.endpoints.pop_back();
    make(withoutB);
    startCapturing("{b}");
    EXPECT_EQ(monitor->Info().err, kNotFound);
    EXPECT_FALSE(monitor->Info().ok);

    port->setScript(twoSpeakers());  // the headset is plugged in
    clock->tick();
    ASSERT_TRUE(clock->waitUntilTicking());
    EXPECT_TRUE(monitor->Info().ok);
    EXPECT_EQ(monitor->Info().name, "ヘッドセット B");
}

TEST_F(AudioMonitorTest, WithNoDeviceChosenTheCaptureFollowsTheDefaultDevice) {
    make(twoSpeakers());
    std::vector<std::string> notices;
    monitor->setNotice([&](const std::string& line) { notices.push_back(line); });
    startCapturing("");
    // With an empty id the monitor registers for device changes, so that it can follow the
    // default.
    ASSERT_EQ(port->changeWatches(), 1u);

    // A notice that leaves the default where it was changes nothing.
    port->announceChange();
    clock->tick();
    EXPECT_EQ(clock->tickersStarted(), 1);
    EXPECT_TRUE(notices.empty());

    FakeAudioScript moved = twoSpeakers();
    moved.defaultEndpoint = {"{headset}", "Bluetooth ヘッドセット"};
    // The new default must be in the script before the change is announced, because the notice
    // carries no device and the monitor has to look it up again.
    port->setScript(moved);
    port->announceChange();
    clock->tick();
    ASSERT_TRUE(clock->waitUntilTicking());
    // Reopened at once on the new default, without the wait of a failure.
    EXPECT_EQ(clock->period(), std::chrono::milliseconds(10));
    EXPECT_EQ(std::ranges::count(log->events(), "activate client {headset}"), 1);
    EXPECT_EQ(monitor->Info().name, "Bluetooth ヘッドセット");
    EXPECT_TRUE(monitor->Info().ok);
    // The switch is announced as such and not as a failure, followed by the notice that capturing
    // goes on.
    EXPECT_EQ(notices, (V{"既定の出力デバイスが切り替わりました",
                          "音声の取り込みを再開しました: Bluetooth ヘッドセット"}));
    monitor->Stop();
    EXPECT_EQ(port->changeWatches(), 0u);
}

TEST_F(AudioMonitorTest, AChosenDeviceIsKeptWhenTheDefaultMoves) {
    make(twoSpeakers());
    startCapturing("{a}");
    FakeAudioScript moved = twoSpeakers();
    moved.defaultEndpoint = {"{headset}", "Bluetooth ヘッドセット"};
    port->setScript(moved);
    port->announceChange();
    clock->ticks(2);
    // Still the first ticker: the change of the default did not reopen a device that was chosen by
    // id.
    EXPECT_EQ(clock->tickersStarted(), 1);
    EXPECT_EQ(monitor->Info().name, "スピーカー A");
}

// The gap is how far the clock jumps; the tick after it adds another 10 ms.
struct GapCase {
    const char* name;
    std::chrono::nanoseconds gap;
    bool startsOver;
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioMonitorGaps : public AudioMonitorTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(AudioMonitorGaps, AShortGapIsFilledWithSilenceALongOneStartsTheStreamOver) {
    const GapCase& c = GetParam();
    make(twoSpeakers());
    std::vector<std::string> notices;
    monitor->setNotice([&](const std::string& line) { notices.push_back(line); });
    startCapturing("{b}");
    port->queueSamples(std::vector<float>(2 * 960, 0.25f), 960);
    clock->tick();
    const std::uint64_t stream = monitor->Info().stream;

    // Time passes with no tick in between, as when the machine sleeps, so the capture notices the
    // whole gap at once on the next tick.
    clock->jump(c.gap);
    clock->tick();

    const auto filled = c.gap + std::chrono::milliseconds(10);
    if (c.startsOver) {
        // Nothing of the gap is pushed: a night's sleep would be gigabytes of zeros.
        EXPECT_EQ(pushedSamples(), 0);
        EXPECT_EQ(monitor->Info().stream, stream + 1);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(notices[0].starts_with("音声の取り込みが ")) << notices[0];
    } else {
        // For two seconds: 2.01 s at 48000 Hz are 96480 zeros, and with the first packet 97440
        // samples.
        EXPECT_EQ(pushedSamples(), 960 + filled.count() * 48000 / 1'000'000'000);
        EXPECT_EQ(monitor->Info().stream, stream);
        EXPECT_TRUE(notices.empty());
    }
    EXPECT_TRUE(monitor->Info().ok);
    // The stream goes on as before after the gap.
    port->queueSamples(std::vector<float>(2 * 960, 0.25f), 960);
    // Read after queueing but before the tick, so the difference is exactly the new packet.
    const std::int64_t before = pushedSamples();
    clock->tick();
    EXPECT_EQ(pushedSamples(), before + 960);
}

// The second case jumps by exactly the longest fill, and the tick's 10 ms take it just past the
// limit.
INSTANTIATE_TEST_SUITE_P(
    Gaps, AudioMonitorGaps,
    ::testing::Values(GapCase{"TwoSeconds", std::chrono::seconds(2), false},
                      GapCase{"JustOverTheLongestFill", AudioMonitor::kLongestFill, true},
                      GapCase{"EightHoursOfSleep", std::chrono::hours(8), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
