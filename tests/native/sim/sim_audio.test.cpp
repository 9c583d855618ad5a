// Loopback capture of the simulated output devices, on virtual time: packets of 10 ms of
// 48000 Hz float stereo while something plays, none otherwise, at most 200 ms kept for a late
// reader.

#include <gtest/gtest.h>

#include <numeric>

#include "native/sim/sim_fixture.hpp"
#include "sim/sim_audio.hpp"

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

// A sound whose every sample tells how far into the sound it is.
std::shared_ptr<const CallSound> ramp(std::size_t frames) {
    std::vector<float> samples(frames);
    // Values start at 1, so the first frame cannot be mistaken for silence, which is 0. A float
    // holds whole numbers exactly up to 16777216, far above the 240000 frames of the longest ramp
    // here.
    std::iota(samples.begin(), samples.end(), 1.0f);
    return std::make_shared<const CallSound>(std::vector<CallSound::Part>{
        {std::make_shared<const std::vector<float>>(std::move(samples)), 0}});
}

class SimAudioCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first output in the list is the default one, which the checks below confirm.
        port = std::make_unique<SimAudioPort>(
            std::vector<SimOutput>{{"speaker-id", "スピーカー", speaker}, {"other", "他", other}});
        auto enumerator = port->createEnumerator();
        ASSERT_TRUE(enumerator.has_value());
        auto device = (*enumerator)->defaultCommunicationsRender();
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ((*device)->id(), "speaker-id");
        EXPECT_EQ((*device)->friendlyName(), "スピーカー");
        auto activated = (*device)->activateClient();
        ASSERT_TRUE(activated.has_value());
        client = std::move(*activated);
        // Loopback must be initialised before the capture client is requested, since
        // captureClient() fails on a client that is not initialised.
        ASSERT_TRUE(client->initializeLoopback().has_value());
        auto capture = client->captureClient();
        ASSERT_TRUE(capture.has_value());
        captureClient = std::move(*capture);
        auto started = client->start();
        ASSERT_TRUE(started.has_value());
        // The stream is kept in the fixture because capture runs only while it exists.
        stream = std::move(*started);
    }

    struct Packet {
        std::vector<float> samples;
        std::uint32_t flags;
    };

    // Every packet waiting now, as the capture loop drains them.
    std::vector<Packet> drain() {
        std::vector<Packet> packets;
        for (;;) {
            const auto size = captureClient->nextPacketSize();
            EXPECT_TRUE(size.has_value());
            // An error ends the loop as well as an empty queue, so a failed capture cannot keep
            // the test here for ever.
            if (!size || *size == 0) {
                return packets;
            }
            const auto packet = captureClient->getBuffer();
            EXPECT_TRUE(packet.has_value());
            EXPECT_EQ(packet->frames, *size);
            const auto* data = reinterpret_cast<const float*>(packet->data);
            // The samples are copied before releaseBuffer, after which the packet's memory may no
            // longer be used. Each frame holds a left and a right float, so 480 frames give 960
            // values.
            packets.push_back({{data, data + packet->frames * 2}, packet->flags});
            captureClient->releaseBuffer(packet->frames);
        }
    }

    // The clock is declared before the devices because their initialisers use it. Both share it,
    // so one advance() moves them together.
    std::shared_ptr<quorvane::testing::ManualClock> clock =
        std::make_shared<quorvane::testing::ManualClock>();
    std::shared_ptr<SimSoundDevice> speaker = std::make_shared<SimSoundDevice>(clock);
    std::shared_ptr<SimSoundDevice> other = std::make_shared<SimSoundDevice>(clock);
    std::unique_ptr<SimAudioPort> port;
    std::unique_ptr<AudioClient> client;
    std::unique_ptr<AudioCaptureClient> captureClient;
    std::unique_ptr<AudioStream> stream;
};

// The other tests rely on this format: drain() reads the packet bytes as 32-bit floats, two for
// each frame.
TEST_F(SimAudioCapture, TheMixFormatIs48000HzFloatStereo) {
    const auto format = client->mixFormat();
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->formatTag, kWaveFormatIeeeFloat);
    EXPECT_EQ(format->channels, 2);
    EXPECT_EQ(format->samplesPerSec, 48000u);
    EXPECT_EQ(format->bitsPerSample, 32);
    EXPECT_FALSE(client->initializeLoopback().has_value());  // only once
}

TEST_F(SimAudioCapture, PacketsCarryWhatPlaysInRealTimeAndNothingOtherwise) {
    clock->advance(100ms);
    EXPECT_TRUE(drain().empty());

    const auto id = speaker->play(ramp(48000));
    clock->advance(5ms);
    EXPECT_TRUE(drain().empty());  // the period is not mixed yet
    // Together with the 5 ms before, 30 ms have passed since play(), which makes three full
    // packets of 10 ms.
    clock->advance(25ms);
    const auto packets = drain();
    ASSERT_EQ(packets.size(), 3u);
    for (std::size_t p = 0; p < packets.size(); ++p) {
        ASSERT_EQ(packets[p].samples.size(), 960u);
        EXPECT_EQ(packets[p].flags, 0u);
        for (std::size_t frame = 0; frame < 480; ++frame) {
            // The ramp must go on across packets without a gap: packet 1 starts at 1 * 480 + 0 + 1
            // = 481. The sound has one channel, so left and right carry the same value.
            const float expected = static_cast<float>(p * 480 + frame + 1);
            ASSERT_EQ(packets[p].samples[2 * frame], expected);
            ASSERT_EQ(packets[p].samples[2 * frame + 1], expected);
        }
    }
    EXPECT_TRUE(drain().empty());

    speaker->stop(id);
    clock->advance(100ms);
    EXPECT_TRUE(drain().empty());
}

TEST_F(SimAudioCapture, AReaderThatFallsBehindGetsOnlyTheLast200Ms) {
    // The sound lasts 5 seconds, so it is still playing when the reader looks after one.
    speaker->play(ramp(48000 * 5));
    clock->advance(1s);
    const auto packets = drain();
    ASSERT_EQ(packets.size(), 20u);
    // At 48 frames per millisecond, the 200 ms kept from one second begin after 800 * 48 = 38400
    // frames, so the first sample is 38401. The last is 48000, which shows that the oldest packets
    // are dropped and not the newest.
    EXPECT_EQ(packets.front().samples.front(), static_cast<float>(800 * 48 + 1));
    EXPECT_EQ(packets.back().samples.back(), static_cast<float>(1000 * 48));
}

TEST_F(SimAudioCapture, AnOpenLineWithoutSoundGivesSilentPackets) {
    // A sound without parts still counts as playing. It gives packets of zeros marked silent, two
    // for 20 ms, whereas a device with nothing playing gives none.
    speaker->play(std::make_shared<const CallSound>(std::vector<CallSound::Part>{}));
    clock->advance(20ms);
    const auto packets = drain();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].flags, kPacketSilent);
    EXPECT_EQ(packets[0].samples, std::vector<float>(960, 0.0f));
}

TEST_F(SimAudioCapture, OnlyARunningStreamOfTheDeviceThatPlaysReceivesPackets) {
    auto enumerator = port->createEnumerator();
    auto list = (*enumerator)->activeRenderDevices();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ((*list)->count(), 2u);
    // An index equal to the count gives a null pointer.
    EXPECT_EQ((*list)->item(2), nullptr);
    auto otherClient = (*(*list)->item(1)->activateClient());
    ASSERT_FALSE(otherClient->captureClient().has_value());  // not initialised yet
    ASSERT_TRUE(otherClient->initializeLoopback().has_value());
    auto otherCapture = *otherClient->captureClient();
    auto otherStream = *otherClient->start();

    speaker->play(ramp(48000));
    clock->advance(50ms);
    // The second capture is running, but the sound plays on the speaker, so nothing reaches it.
    EXPECT_EQ(*otherCapture->nextPacketSize(), 0u);
    // Five packets of 10 ms are due by now and none has been read. Once the stream is gone, even
    // those can no longer be taken.
    stream.reset();
    EXPECT_TRUE(drain().empty());
}

// Opens a running loopback capture of the current default device.
struct OpenCapture {
    std::unique_ptr<AudioClient> client;
    std::unique_ptr<AudioCaptureClient> capture;
    // Held so that the capture keeps running for as long as this struct lives. As it is declared
    // after the clients, it is destroyed before them.
    std::unique_ptr<AudioStream> stream;
    std::string id;
};

OpenCapture captureDefault(SimAudioPort& port) {
    OpenCapture open;
    auto enumerator = port.createEnumerator();
    auto device = (*enumerator)->defaultCommunicationsRender();
    EXPECT_TRUE(device.has_value());
    // Without a default device the pointers stay null and the id empty, so callers check the id
    // before they use the capture.
    if (!device) {
        return open;
    }
    open.id = (*device)->id();
    open.client = std::move(*(*device)->activateClient());
    EXPECT_TRUE(open.client->initializeLoopback().has_value());
    open.capture = std::move(*open.client->captureClient());
    open.stream = std::move(*open.client->start());
    return open;
}

TEST_F(SimAudioCapture, ASwitchMovesTheCallToTheOtherOutputAndTellsTheWatches) {
    auto enumerator = port->createEnumerator();
    int notices = 0;
    // The returned watch must be kept, because dropping it ends the notices.
    const auto watch = (*enumerator)->watchChanges([&] { ++notices; });
    ASSERT_NE(watch, nullptr);
    speaker->play(ramp(48000));

    // The name returned is that of the new default, and the notice has already been given when the
    // call returns.
    EXPECT_EQ(port->switchDefault(), "他");
    EXPECT_EQ(notices, 1);
    OpenCapture moved = captureDefault(*port);
    EXPECT_EQ(moved.id, "other");
    clock->advance(30ms);
    // The old default's capture goes on without error, and without the call.
    EXPECT_TRUE(drain().empty());
    ASSERT_TRUE(moved.capture->nextPacketSize().has_value());
    // Three packets are waiting after 30 ms, but the size is that of the next one alone: 480
    // frames.
    EXPECT_EQ(*moved.capture->nextPacketSize(), 480u);
}

TEST_F(SimAudioCapture, AnUnpluggedOutputFailsItsCaptureAndLeavesTheList) {
    auto enumerator = port->createEnumerator();
    int notices = 0;
    auto watch = (*enumerator)->watchChanges([&] { ++notices; });
    speaker->play(ramp(48000));

    // Unlike switchDefault(), this returns the name of the output that was removed.
    EXPECT_EQ(port->unplugDefault(), "スピーカー");
    EXPECT_EQ(notices, 1);
    // The open capture reports the loss as an error, where a switch of default leaves it running
    // with no packets.
    const auto size = captureClient->nextPacketSize();
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error().message, "AUDCLNT_E_DEVICE_INVALIDATED (0x88890004)");
    auto list = (*enumerator)->activeRenderDevices();
    ASSERT_EQ((*list)->count(), 1u);
    EXPECT_EQ((*list)->item(0)->id(), "other");

    // The remaining output becomes the default and the call moves to it, so a new capture receives
    // sound without another play().
    OpenCapture left = captureDefault(*port);
    EXPECT_EQ(left.id, "other");
    clock->advance(20ms);
    EXPECT_EQ(*left.capture->nextPacketSize(), 480u);

    watch.reset();  // a watch no longer registered hears nothing more
    EXPECT_EQ(port->unplugDefault(), "他");
    EXPECT_EQ(notices, 1);
    // With no output left there is nothing to unplug, and asking for a default device fails.
    EXPECT_EQ(port->unplugDefault(), std::nullopt);
    EXPECT_FALSE((*enumerator)->defaultCommunicationsRender().has_value());
}

}  // namespace
}  // namespace quorvane::sim
