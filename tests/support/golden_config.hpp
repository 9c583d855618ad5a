/*
 * Builds a settings record field by field on top of the AppConfig defaults, so a field not
 * assigned here keeps its default.
 */
#pragma once

#include "app/settings/config.hpp"

namespace quorvane::testing {

// The record held by tests/data/config_golden.json: Japanese text, characters that are escaped,
// numbers at the edges of their types and nested fingerprints.
inline AppConfig goldenRecord() {
    AppConfig c;
    c.Number = "03-1234-5678";
    c.Presets = {{"病院", "0120-000-000"}, {"窓口 <受付> & \"予約\"", "03\n1\t2"}, {"", ""}};
    c.MinimizePhoneLink = false;
    c.AutoStartPL = false;
    c.DialMethod = "click";
    c.NumberPos.Set = true;
    c.NumberPos.X = 120;
    c.NumberPos.Y = -45;
    c.NumberPos.AbsX = 1920;
    c.NumberPos.AbsY = 2147483647;
    c.NumberPos.WinTitle = "C:\\Users\\山田\x01";
    c.NumberPos.Process = "PhoneExperienceHost.exe";
    c.NumberPos.Color = 4294967295u;
    c.HangupMethod = "both";
    c.HangupPos.Set = true;
    // The literal 2147483648 does not fit a 32-bit int, so the lowest value, -2147483648, is
    // reached by subtracting one.
    c.HangupPos.X = -2147483647 - 1;
    c.HangupKey = "Ctrl+Shift+E";
    c.IntervalSec = 1.0;
    c.NoProgressTimeout = 15.5;
    c.RingTimeoutSec = 0;
    c.MaxAttempts = 9007199254740993;  // 2^53 + 1: not a double
    c.CallEndPixelCheck = false;
    c.AudioDeviceID = "{0.0.0.00000000}.{6e1d8c2a-0b5f-4c7e-9a43-2f1d3c4b5a69}";
    c.SilenceDB = -50.0;
    c.TonalRatio = 0.55;
    c.VoiceMinSec = 1e-7;
    // In doubles this sum is 0.30000000000000004, not 0.3, so text with too few digits would read
    // back as another number.
    c.FPThreshold = 0.1 + 0.2;
    c.LongToneRedial = false;
    c.DetectRules = detect::RulesV12;
    // The first fingerprint ends with an empty inner list; the second has no inner lists.
    c.Fingerprints = {
        {"混雑アナウンス\u2028終", {{0.1f, -1.5f, 3.4028235e38f, 1e-7f, 16.0f}, {}}},
        {"", {}},
    };
    return c;
}

}  // namespace quorvane::testing
