/*
 * Checks the listing of output devices against a scripted audio port that logs what is acquired
 * and released and on which thread. The tests call either the variant that runs on the caller's
 * thread or the one that runs on a thread of its own, then compare the devices or the error with
 * the script. They also compare the log of releases, since each object taken must be given back
 * even when a later step fails. The last test fixes the JSON form of a device.
 */
#include "app/audio/audio_devices.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_audio_port.hpp"

namespace quorvane {
namespace {

using testing::FakeAudioPort;
using testing::FakeAudioScript;
using V = std::vector<std::string>;

// Four entries that yield three devices: the one marked as failing is left out, and the one
// without a name gets a placeholder.
FakeAudioScript threeEndpoints() {
    FakeAudioScript script;
    script.endpoints = {
        {"{0.0.0.00000000}.{speakers}", "スピーカー (Realtek Audio)"},
        {"{0.0.0.00000000}.{broken}", "never seen", /*itemFails=*/true},
        {"{0.0.0.00000000}.{headset}", std::nullopt},
        {"{0.0.0.00000000}.{hdmi}", "LG TV (HDMI)"},
    };
    return script;
}

// The failed item has no release in the expected log, because it was never obtained.
TEST(ListRenderDevices, KeepsTheSystemOrderSkipsFailedItemsAndNamesUnreadableOnes) {
    FakeAudioPort port(threeEndpoints());

    const auto devices = listRenderDevicesSync(port);

    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    EXPECT_EQ(*devices, (std::vector<audioDevice>{
                            {"{0.0.0.00000000}.{speakers}", "スピーカー (Realtek Audio)"},
                            {"{0.0.0.00000000}.{headset}", "(不明なデバイス)"},
                            {"{0.0.0.00000000}.{hdmi}", "LG TV (HDMI)"},
                        }));
    // Each item is released before the next is taken; the list, the enumerator and the
    // apartment go last, in reverse order of acquisition.
    EXPECT_EQ(port.log().releases(), (V{"release device {0.0.0.00000000}.{speakers}",
                                        "release device {0.0.0.00000000}.{headset}",
                                        "release device {0.0.0.00000000}.{hdmi}", "release list",
                                        "release enumerator", "leave apartment"}));
}

TEST(ListRenderDevices, NoActiveEndpointIsAnEmptyListNotAnError) {
    FakeAudioPort port(FakeAudioScript{});
    const auto devices = listRenderDevices(port);
    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    EXPECT_TRUE(devices->empty());
}

// A step that fails leaves nothing to release for itself, only for the steps before it: a failed
// enumerator leaves the apartment alone, a failed enumeration leaves the enumerator and the
// apartment. The system's text must arrive unchanged.
TEST(ListRenderDevices, PassesOnTheSystemErrorAndStillReleasesWhatItHeld) {
    struct Case {
        const char* name;
        FakeAudioScript script;
        V releases;
    };
    FakeAudioScript noEnumerator;
    noEnumerator.enumeratorError = AudioError{"クラスが登録されていません (0x80040154)"};
    FakeAudioScript noList = threeEndpoints();
    noList.listError = AudioError{"クラスが登録されていません (0x80040154)"};
    const Case cases[] = {
        {"enumerator", noEnumerator, {"leave apartment"}},
        {"enumeration", noList, {"release enumerator", "leave apartment"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioPort port(c.script);
        const auto devices = listRenderDevices(port);
        ASSERT_FALSE(devices.has_value());
        EXPECT_EQ(devices.error().message, "クラスが登録されていません (0x80040154)");
        EXPECT_EQ(port.log().releases(), c.releases);
    }
}

TEST(ListRenderDevices, EnumeratesOnAThreadOfItsOwnUnlessAskedToRunHere) {
    FakeAudioPort port(threeEndpoints());
    ASSERT_TRUE(listRenderDevices(port).has_value());
    ASSERT_TRUE(listRenderDevices(port).has_value());
    ASSERT_TRUE(listRenderDevicesSync(port).has_value());

    const auto threads = port.apartmentThreads();
    ASSERT_EQ(threads.size(), 3u);
    // The first two calls are compared with this thread and not with each other, since a thread id
    // may be used again once its thread has ended.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_NE(threads[1], std::this_thread::get_id());
    EXPECT_EQ(threads[2], std::this_thread::get_id());
}

TEST(AudioDeviceJson, UsesTheKeysThePageReads) {
    // The JSON library sorts object keys by default and leaves UTF-8 text unescaped, so the dump
    // can be compared as one string.
    const nlohmann::json j = std::vector<audioDevice>{{"{a}", "スピーカー"}};
    EXPECT_EQ(j.dump(), R"([{"id":"{a}","name":"スピーカー"}])");
}

}  // namespace
}  // namespace quorvane
