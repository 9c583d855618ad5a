/*
 * Gathers the facts for each check from the helper, the audio devices and the data folder, and
 * runs the checks in order. Expected failures are stored as text in the facts, where an empty
 * string means no problem, so one failing part does not keep the later checks from running. The
 * helper's first answer decides whether Phone Link is asked at all.
 */
#include "app/self_check/self_check_run.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "app/audio/audio_devices.hpp"
#include "app/audio/loopback_tone_check.hpp"
#include "app/history/attempt_history.hpp"
#include "app/settings/config_file.hpp"
#include "platform/paths.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The helper's first start compiles its native part, which takes tens of seconds on a slow PC.
constexpr auto kHelperStartTimeout = 60s;
// Used after a ping that succeeded, so it needs no allowance for the helper's start; in a full run
// the same holds for the Phone Link limit.
constexpr auto kListTimeout = 15s;
constexpr auto kPhoneLinkTimeout = 20s;

// Tries a real write and returns the problem, or an empty string. It also creates a missing data
// folder, so the folder exists for what is checked afterwards.
std::string writeProbe(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return error.message();
    }
    const std::filesystem::path probe = folder / "self-check.tmp";
    {
        // The inner scope closes the file before it is removed, since Windows would not delete it
        // while open. Truncating overwrites a probe left by an earlier run.
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "quorvane\n";
        // Without the flush the bytes could still sit in the buffer, and a failed write would
        // surface only on closing, after the test below.
        out.flush();
        if (!out) {
            return "書き込めません: " + pathToUtf8(probe);
        }
    }
    std::filesystem::remove(probe, error);
    return error ? error.message() : std::string();
}

std::string settingsProblem(const std::filesystem::path& file) {
    std::error_code error;
    // A missing file is no problem, as on a fresh set-up; only a failed lookup gives a message.
    if (!std::filesystem::exists(file, error)) {
        return error ? error.message() : std::string();
    }
    // Opening is tried separately, so that a file that cannot be read is told apart from one with
    // broken JSON.
    if (!std::ifstream(file, std::ios::binary)) {
        return "読めません: " + pathToUtf8(file);
    }
    if (loadConfigFile(file).unparsable) {
        return "JSON として読めません: " + pathToUtf8(file);
    }
    return {};
}

}  // namespace

HelperFacts gatherHelperFacts(const SelfCheckParts& parts) {
    HelperFacts facts;
    const auto began = parts.clock.now();
    const auto pinged = parts.helper.Call(uiaRequest{{"cmd", "ping"}}, kHelperStartTimeout);
    // Taken before the answer is examined, so a failed or timed-out ping also shows how long it
    // took.
    facts.readySeconds = std::chrono::duration<double>(parts.clock.now() - began).count();
    // Read after the ping, which gives the helper its chance to start, and before the failure
    // return, so that version and language mode can help explain a failed start.
    if (parts.helperReadiness) {
        const HelperReadiness readiness = parts.helperReadiness();
        facts.powerShellVersion = readiness.powerShellVersion;
        facts.languageMode = readiness.languageMode;
        facts.timing = readiness.timing;
    }
    // Two kinds of failure: the call brought no answer and has its own error, or the helper
    // answered and reported one. The calls below follow the same pattern.
    if (!pinged || !pinged->OK) {
        facts.startError = pinged ? pinged->Error : pinged.error().message;
        return facts;
    }
    const auto listed = parts.helper.Call(uiaRequest{{"cmd", "list"}}, kListTimeout);
    if (listed && listed->OK) {
        facts.windows = static_cast<int>(listed->Windows.size());
    } else {
        facts.listError = listed ? listed->Error : listed.error().message;
    }
    return facts;
}

AudioFacts gatherAudioFacts(const SelfCheckParts& parts) {
    AudioFacts facts;
    facts.deviceId = parts.deviceId;
    const auto devices = listRenderDevices(parts.audio);
    if (!devices) {
        facts.listError = devices.error().message;
        return facts;
    }
    for (const audioDevice& device : *devices) {
        // With an empty id the first listed device is enough; otherwise the id must match exactly.
        if (parts.deviceId.empty() || device.ID == parts.deviceId) {
            facts.deviceFound = true;
            facts.deviceName = device.Name;
            break;
        }
    }
    // The default device is whichever the system names; the list only shows there is one.
    if (parts.deviceId.empty()) {
        facts.deviceName = "既定の通信デバイス";
    }
    if (facts.deviceFound && parts.playTone) {
        facts.tone = parts.playTone(parts.deviceId);
    }
    return facts;
}

PhoneLinkFacts gatherPhoneLinkFacts(HelperCalls& helper) {
    PhoneLinkFacts facts;
    const auto package = helper.Call(uiaRequest{{"cmd", "pl_package"}}, kPhoneLinkTimeout);
    if (!package || !package->OK) {
        facts.error = package ? package->Error : package.error().message;
        return facts;
    }
    facts.slowestMs = package->Ms;
    facts.installed = package->Found;
    facts.packageVersion = package->Version;
    // The Calls page is where the keypad lives; the preparation opens it the same way.
    const auto state =
        helper.Call(uiaRequest{{"cmd", "pl_state"}, {"selectCalls", true}}, kPhoneLinkTimeout);
    if (!state || !state->OK) {
        facts.error = state ? state->Error : state.error().message;
        return facts;
    }
    // The slower of the two answers counts: 120 ms and 450 ms give 450.
    facts.slowestMs = std::max(facts.slowestMs, state->Ms);
    facts.running = state->Window;
    facts.linked = state->Main;
    // The names do not line up one to one: the answer's Display fills keypad, and its Keypad fills
    // callButton.
    facts.keypad = state->Display;
    facts.callButton = state->Keypad;
    facts.inCall = state->InCall;
    facts.endCallButton = state->InCall;  // the call window is known by its end-call button
    return facts;
}

ToneFacts playTestTone(AudioPort& port, const std::string& deviceId) {
    ToneCheckResult result;
    // Joined at once, so the caller blocks until the tone check ends, and `result` is complete
    // before it is read and outlives the thread that writes it.
    std::thread([&] { result = checkLoopbackTone(port, deviceId); }).join();
    ToneFacts facts;
    facts.heard = result.heard;
    facts.expectedHz = result.expectedHz;
    facts.measuredHz = result.measuredHz;
    facts.levelDbfs = result.levelDbfs;
    facts.error = result.error;
    return facts;
}

DataFacts gatherDataFacts(const std::filesystem::path& dataFolder, const LocalDateTime& today) {
    DataFacts facts;
    facts.folder = pathToUtf8(dataFolder);
    // Comes first because it creates the folder that the settings and history are then looked up
    // in.
    facts.writeError = writeProbe(dataFolder);
    facts.settingsError = settingsProblem(dataFolder / "config.json");
    const AttemptHistory history(dataFolder);
    std::error_code error;
    // No history folder yet is no error and leads to counts of nothing. The listing is opened only
    // to learn whether the folder can be read; if not, both counts stay 0.
    if (std::filesystem::exists(history.folder(), error)) {
        std::filesystem::directory_iterator listing(history.folder(), error);
        if (error) {
            facts.historyError = error.message();
            return facts;
        }
    }
    facts.historyDays = static_cast<int>(history.days().size());
    facts.historyRecords = static_cast<int>(history.readDay(today).size());
    return facts;
}

SelfCheckReport runSelfCheck(const SelfCheckParts& parts, const BrowserFacts& browser,
                             const std::function<void(const CheckItem&)>& done) {
    SelfCheckReport report;
    report.version = parts.version;
    const LocalDateTime now = parts.localClock.now();
    report.at = historyTime(now);
    const auto add = [&](CheckItem item) {
        // The callback has to come before the move, which would leave it an emptied item.
        if (done) {
            done(item);
        }
        report.checks.push_back(std::move(item));
    };
    add(browserCheck(browser));
    const HelperFacts helper = gatherHelperFacts(parts);
    add(helperCheck(helper));
    add(audioCheck(gatherAudioFacts(parts)));
    // Only a failed start skips the questions, which saves waiting for further timeouts. The Phone
    // Link line still appears, carrying the helper's error, so the report keeps its five lines.
    if (helper.startError.empty()) {
        add(phoneLinkCheck(gatherPhoneLinkFacts(parts.helper)));
    } else {
        PhoneLinkFacts unasked;
        unasked.error = helper.startError;
        add(phoneLinkCheck(unasked));
    }
    // Uses the time taken at the start, so a run across midnight counts the history of the day in
    // the report's heading.
    add(dataCheck(gatherDataFacts(parts.dataFolder, now)));
    return report;
}

}  // namespace quorvane
