#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/helper/helper_calls.hpp"
#include "app/self_check/checks.hpp"
#include "app/self_check/self_check_report.hpp"
#include "app/util/clock.hpp"
#include "platform/audio.hpp"
#include "platform/local_clock.hpp"

namespace quorvane {

// What the helper said of itself in its ready line.
struct HelperReadiness {
    std::string powerShellVersion;
    std::string languageMode;
    std::string timing;
};

// Everything the checks look at. All parts outlive the run.
struct SelfCheckParts {
    HelperCalls& helper;
    // Read after the helper answered its first request.
    std::function<HelperReadiness()> helperReadiness;
    AudioPort& audio;
    // Plays the test tone on the device (empty id: the default) and listens for it.
    std::function<ToneFacts(const std::string& deviceId)> playTone;
    std::filesystem::path dataFolder;
    // The output device the settings name; empty for the default.
    std::string deviceId;
    const LocalClock& localClock;
    Clock& clock;
    std::string version;
};

// Runs the checks in the page's order: browser, helper, audio, Phone Link, data folder. Each
// line goes to `done` as soon as it is known, so that a page can tick them off one by one.
// Phone Link is asked only when the helper answered.
[[nodiscard]] SelfCheckReport runSelfCheck(const SelfCheckParts& parts, const BrowserFacts& browser,
                                           const std::function<void(const CheckItem&)>& done = {});

// The facts of each check, gathered on the calling thread.
[[nodiscard]] HelperFacts gatherHelperFacts(const SelfCheckParts& parts);
[[nodiscard]] AudioFacts gatherAudioFacts(const SelfCheckParts& parts);
[[nodiscard]] PhoneLinkFacts gatherPhoneLinkFacts(HelperCalls& helper);
// The loopback test-tone check on a thread of its own, so that the caller's apartment is never
// touched.
[[nodiscard]] ToneFacts playTestTone(AudioPort& port, const std::string& deviceId);
[[nodiscard]] DataFacts gatherDataFacts(const std::filesystem::path& dataFolder,
                                        const LocalDateTime& today);

}  // namespace quorvane
