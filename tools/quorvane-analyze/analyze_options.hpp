#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detect/config.hpp"

namespace quorvane::tools {

struct FingerprintSource {
    std::string name;
    std::string file;

    bool operator==(const FingerprintSource&) const = default;
};

struct AnalyzeOptions {
    std::string file;
    bool voiceBeforeRing = true;
    bool longToneRedial = true;
    // The four thresholds the settings override; unset keeps the default.
    std::optional<double> silenceDb;
    std::optional<double> tonalRatio;
    std::optional<double> voiceMinSec;
    std::optional<double> fpThreshold;
    std::vector<FingerprintSource> fingerprints;
    // detect::RulesV12 or detect::RulesStandard; a tuning run compares the two on one file.
    int rules = detect::RulesStandard;
    bool full = false;
    bool frames = false;

    bool operator==(const AnalyzeOptions&) const = default;
};

struct AnalyzeCommand {
    bool help = false;
    AnalyzeOptions options;
};

[[nodiscard]] std::expected<AnalyzeCommand, std::string> parseAnalyzeArgs(
    const std::vector<std::string_view>& args);

// The default thresholds with the file's rate and the overrides of the options.
[[nodiscard]] detect::Config configFor(const AnalyzeOptions& options, int sampleRate);

std::string_view analyzeUsage();

}  // namespace quorvane::tools
