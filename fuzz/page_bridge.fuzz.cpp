// A page-callable function, chosen by the first byte, called with the rest of the input as its
// JSON argument list (a value that is not a list becomes the only argument), against a real App
// and settings file and fakes of the parts it drives. Whatever arrives, a call either succeeds or
// is refused with a message; the live settings stay savable, and the file written reads back as
// exactly those settings. The settings' points and announcements are out of the page's reach.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "app/settings/config_codec.hpp"
#include "app/settings/config_file.hpp"
#include "app/shell/page_bridge.hpp"
#include "fuzz_check.hpp"
#include "support/fake_audio_port.hpp"
#include "support/fake_clock.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"
#include "unit/app/shell/shell_fakes.hpp"
#include "unit/platform/fake_desktop.hpp"

namespace {

using namespace quorvane;
namespace fakes = quorvane::testing;

AppConfig startingConfig() {
    AppConfig c;
    c.Number = "090-1111-2222";
    c.DialMethod = "click";
    c.NumberPos.Set = true;
    c.NumberPos.X = 11;
    c.HangupPos.Set = true;
    c.HangupPos.AbsY = 400;
    c.Fingerprints.push_back({"話中案内", {{1, 2, 3}}});
    c.Fingerprints.push_back({"混雑", {{4.5f, -5, 6}}});
    c.normalize();
    return c;
}

// What loading the file would make of these settings.
AppConfig asLoaded(AppConfig c) {
    if (c.IntervalSec < kMinIntervalSec) {
        c.IntervalSec = kMinIntervalSec;
    }
    c.normalize();
    return c;
}

struct Rig {
    fakes::TempFolder folder;
    std::filesystem::path file = folder.path() / "config.json";
    fakes::FakeLocalClock clock{{2025, 1, 2, 3, 4, 5}};
    App app{LoadedConfig{startingConfig(), false}, file, clock};
    std::shared_ptr<fakes::RecordingPage> page = std::make_shared<fakes::RecordingPage>();
    std::shared_ptr<fakes::FakeAudioPort> port = std::make_shared<fakes::FakeAudioPort>([] {
        fakes::FakeAudioScript script;
        script.endpoints = {{"{dev-1}", "スピーカー", false}};
        return script;
    }());
    std::unique_ptr<AudioMonitor> audio = newAudioMonitor(port);
    fakes::Calls calls;
    fakes::FakeEngine engine{calls};
    fakes::FakeActions actions{calls};
    fakes::FakeHelper helper{calls};
    fakes::FakePreparation preparation{calls};
    fakes::FakeRecording recording{calls};
    fakes::FakeSchedule schedule{calls};
    fakes::FakeDesktop desktop;
    fakes::ManualClock steady;
    SelfCheckSession selfCheck{SelfCheckParts{.helper = helper,
                                              .helperReadiness = {},
                                              .audio = *port,
                                              .playTone = {},
                                              .dataFolder = folder.path(),
                                              .deviceId = "",
                                              .localClock = clock,
                                              .clock = steady,
                                              .version = "1.2.0"},
                               {}};
    std::deque<std::function<void()>> tasks;
    std::vector<std::pair<std::string, PageFunction>> functions;

    Rig() {
        app.setPage(page);
        engine.snapshot.reset();
        functions = pageFunctions(BridgeParts{
            app, *audio, *port, engine, actions, helper, helper, preparation, recording, desktop,
            folder.path(), folder.path() / "manual.pdf",
            [](const std::string&, const detect::Config&) {}, [](const ProcessLaunch&) {},
            [this](std::function<void()> task) { tasks.push_back(std::move(task)); }, schedule,
            [this](const std::string&) -> std::optional<std::filesystem::path> {
                return folder.path() / "export.csv";
            },
            selfCheck});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The host hands over arguments that are JSON text; anything else never reaches a function.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto args = nlohmann::json::parse(text, nullptr, false);
    if (args.is_discarded()) {
        return 0;
    }
    if (!args.is_array()) {
        args = nlohmann::json::array({std::move(args)});
    }

    Rig rig;
    // A thing of each kind for the helper to answer, so that the calls that reach it go on.
    uiaResp answer;
    answer.OK = data[0] & 0x80;
    answer.Error = "notfound";
    answer.El = uiaEl{.Name = "通話", .AID = "ButtonCall", .Type = "Button"};
    rig.helper.answers = {answer, answer};

    const AppConfig before = rig.app.Config();
    auto& [name, function] = rig.functions.at(data[0] % rig.functions.size());
    const PageResult result = function(args);
    if (!result) {
        FUZZ_CHECK(!result.error().message.empty());
    } else {
        (void)result->dump();  // the host sends it to the page as JSON text
    }
    while (!rig.tasks.empty()) {
        auto task = std::move(rig.tasks.front());
        rig.tasks.pop_front();
        task();
    }

    const AppConfig now = rig.app.Config();
    FUZZ_CHECK(encodeConfig(now, 0).has_value());
    if (name == "goSaveSettings") {
        FUZZ_CHECK(now.NumberPos == before.NumberPos && now.CallBtnPos == before.CallBtnPos &&
                   now.Fingerprints == before.Fingerprints);
        FUZZ_CHECK(now.HangupPos == before.HangupPos || now.DialMethod == "auto");
        if (result) {
            FUZZ_CHECK(now.ConfigVersion == 3 && now.Presets.size() == 10 &&
                       now.IntervalSec >= kMinIntervalSec);
            FUZZ_CHECK(now.DetectRules == detect::RulesV12 ||
                       now.DetectRules == detect::RulesStandard);
        } else {
            FUZZ_CHECK(now == before);
        }
    }
    if (std::filesystem::exists(rig.file)) {
        const LoadedConfig loaded = loadConfigFile(rig.file);
        FUZZ_CHECK(!loaded.unparsable);
        FUZZ_CHECK(loaded.config == asLoaded(now));
    }
    for (const auto& script : rig.page->scripts()) {
        FUZZ_CHECK(script.find('\n') == std::string::npos);
    }
    return 0;
}
