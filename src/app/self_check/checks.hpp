#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/self_check/self_check_report.hpp"

// Each check as the facts it rests on, gathered elsewhere, and the report line made of them.

namespace quorvane {

// What the page told about itself once loaded: its browser's user agent, and the time one bridge
// call took there and back.
struct PageFacts {
    std::string userAgent;
    double roundTripMs = 0;
};

struct BrowserFacts {
    // None while the page has not reported (not loaded, or its calls never arrive).
    std::optional<PageFacts> page;
    // Why the browser control could not be created; empty when it was.
    std::string hostError;
};

struct HelperFacts {
    // Why the helper did not answer; empty when it did.
    std::string startError;
    std::string powerShellVersion;
    std::string languageMode;
    double readySeconds = 0;
    std::string timing;  // the helper's own start-up figures ("asm=… native=… total=…")
    // The top-level windows it listed, or why that failed.
    std::optional<int> windows;
    std::string listError;
};

struct ToneFacts {
    bool heard = false;
    double expectedHz = 0;
    double measuredHz = 0;
    double levelDbfs = -240;
    std::string error;
};

struct AudioFacts {
    std::string listError;   // the devices could not be listed
    std::string deviceId;    // as set; empty for the system's default
    std::string deviceName;  // empty when the device was not found
    bool deviceFound = false;
    std::optional<ToneFacts> tone;  // none when the device was not found
};

struct PhoneLinkFacts {
    std::string error;  // the helper could not be asked
    bool installed = false;
    std::string packageVersion;
    bool running = false;
    bool linked = false;
    bool keypad = false;
    bool callButton = false;
    bool inCall = false;
    bool endCallButton = false;
    // The longest the helper took over one of these questions, in ms (0: it did not say).
    std::int64_t slowestMs = 0;
};

struct DataFacts {
    std::string folder;
    std::string writeError;     // empty when a file could be written and removed
    std::string settingsError;  // empty when the settings file reads (or does not exist yet)
    int historyDays = 0;
    int historyRecords = 0;  // of today
    std::string historyError;
};

[[nodiscard]] CheckItem browserCheck(const BrowserFacts& facts);
[[nodiscard]] CheckItem helperCheck(const HelperFacts& facts);
[[nodiscard]] CheckItem audioCheck(const AudioFacts& facts);
[[nodiscard]] CheckItem phoneLinkCheck(const PhoneLinkFacts& facts);
[[nodiscard]] CheckItem dataCheck(const DataFacts& facts);

// The browser's version from its user agent ("Edg/120.0.2210.91", else "Chrome/…"); empty when
// it names neither.
[[nodiscard]] std::string browserVersion(std::string_view userAgent);

}  // namespace quorvane
