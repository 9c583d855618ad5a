/*
 * Turns the command line into an AnalyzeCommand, and its options into a detector configuration.
 * parseAnalyzeArgs walks the arguments once and looks each option up in a table whose kind says
 * whether a value follows and how to read it; the first error ends the walk with a message.
 * configFor later lays the thresholds that were given over the defaults. No file is opened here,
 * so a wrong path only shows when the caller opens it.
 */
#include "quorvane-analyze/analyze_options.hpp"

#include <charconv>
#include <cmath>

namespace quorvane::tools {

namespace {

// The whole text has to be one number: "0.5x" stops before the end and is refused, as are a
// leading space or '+'. from_chars reads "inf" and "nan" as numbers, which is why the result is
// tested for being finite. The locale plays no part, so the decimal sign is a point everywhere.
std::optional<double> parseFinite(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Only these two exact lower-case spellings count; an empty result means a bad value, not "off".
std::optional<bool> parseOnOff(std::string_view text) {
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    return std::nullopt;
}

// How an option gets its value: Flag takes none, the others need one and differ in how its text is
// checked.
enum class Kind { Flag, OnOff, Number, Fingerprint, Rules };

struct OptionInfo {
    std::string_view name;
    Kind kind;
};

// A new entry also needs its own branch in parseAnalyzeArgs. The last choice there is a catch-all:
// a Flag other than --full sets frames, an OnOff other than --voice-before-ring sets
// longToneRedial, and a Number not named there sets fpThreshold.
constexpr OptionInfo kOptions[] = {
    {"--voice-before-ring", Kind::OnOff},
    {"--long-tone-redial", Kind::OnOff},
    {"--silence-db", Kind::Number},
    {"--tonal-ratio", Kind::Number},
    {"--voice-min-sec", Kind::Number},
    {"--fp-threshold", Kind::Number},
    {"--fingerprint", Kind::Fingerprint},
    {"--rules", Kind::Rules},
    {"--full", Kind::Flag},
    {"--frames", Kind::Flag},
};

// Matches the full name only, with no abbreviations. The pointer leads into the constant table and
// stays valid; null means unknown.
const OptionInfo* findOption(std::string_view name) {
    for (const OptionInfo& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

// Options and the file may come in any order. A repeated option overrides the earlier one, except
// --fingerprint, which adds to a list. What is kept is copied into strings, so the command does
// not depend on the text behind `args`.
std::expected<AnalyzeCommand, std::string> parseAnalyzeArgs(
    const std::vector<std::string_view>& args) {
    AnalyzeCommand command;
    AnalyzeOptions& o = command.options;
    std::vector<std::string_view> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" counts as a file name. After "--" everything does, so "-- -x.wav" names the
        // file -x.wav.
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help needs no sound file, so it returns before that check. An error in an earlier
        // argument still wins, since the walk goes left to right.
        if (arg == "-h" || arg == "--help") {
            command.help = true;
            return command;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Only the first '=' splits, so "--fingerprint=A=b.wav" keeps "A=b.wav" as its value.
        // "--silence-db=" has a value, an empty one, and so does not take the next argument.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const OptionInfo* option = findOption(name);
        if (option == nullptr) {
            return std::unexpected("unknown option " + std::string(name));
        }
        // Flags are finished before a value is fetched, so the argument after --full is left to be
        // read on its own.
        if (option->kind == Kind::Flag) {
            if (value) {
                return std::unexpected("option " + std::string(name) + " takes no value");
            }
            (name == "--full" ? o.full : o.frames) = true;
            continue;
        }
        // The next argument is taken whatever it looks like, which lets "--silence-db -50" work
        // although the value starts with '-'. The increment keeps the loop from reading it again.
        if (!value) {
            if (i + 1 >= args.size()) {
                return std::unexpected("option " + std::string(name) + " needs a value");
            }
            value = args[++i];
        }
        // Shared start of the messages below; each case adds the form it expects.
        const std::string bad =
            "bad value for " + std::string(name) + ": '" + std::string(*value) + "'";
        switch (option->kind) {
            case Kind::OnOff: {
                const auto on = parseOnOff(*value);
                if (!on) {
                    return std::unexpected(bad + " (on or off)");
                }
                (name == "--voice-before-ring" ? o.voiceBeforeRing : o.longToneRedial) = *on;
                break;
            }
            case Kind::Number: {
                const auto number = parseFinite(*value);
                if (!number) {
                    return std::unexpected(bad + " (a number)");
                }
                // Setting the optional marks the threshold as given, even when the number is 0 or
                // equals the default.
                if (name == "--silence-db") {
                    o.silenceDb = number;
                } else if (name == "--tonal-ratio") {
                    o.tonalRatio = number;
                } else if (name == "--voice-min-sec") {
                    o.voiceMinSec = number;
                } else {
                    o.fpThreshold = number;
                }
                break;
            }
            case Kind::Fingerprint: {
                // The name ends at the first '=', so "a=b=c.wav" gives name "a" and file
                // "b=c.wav". "=c.wav" and "a=" are refused, since neither part may be empty.
                const auto eq = value->find('=');
                if (eq == std::string_view::npos || eq == 0 || eq + 1 == value->size()) {
                    return std::unexpected(bad + " (NAME=FILE)");
                }
                o.fingerprints.push_back(
                    {std::string(value->substr(0, eq)), std::string(value->substr(eq + 1))});
                break;
            }
            case Kind::Rules:
                // Compared as text, so "01" or "2.0" is refused.
                if (*value == "1") {
                    o.rules = detect::RulesV12;
                } else if (*value == "2") {
                    o.rules = detect::RulesStandard;
                } else {
                    return std::unexpected(bad + " (1 or 2)");
                }
                break;
            // Flags have already left the loop body above; the case only keeps the switch
            // complete.
            case Kind::Flag:
                break;
        }
    }
    // The file count is checked after the loop, so a bad option is reported ahead of a missing
    // file.
    if (positional.empty()) {
        return std::unexpected(std::string("no sound file given"));
    }
    if (positional.size() > 1) {
        return std::unexpected("one sound file only, not also '" + std::string(positional[1]) +
                               "'");
    }
    o.file = std::string(positional.front());
    return command;
}

// voiceBeforeRing and longToneRedial are not part of the configuration; analyze hands them to
// Decide with each call.
detect::Config configFor(const AnalyzeOptions& options, int sampleRate) {
    detect::Config cfg = detect::DefaultConfig();
    cfg.SampleRate = sampleRate;
    // Each fallback is the value DefaultConfig has just put in the field, so the defaults are not
    // repeated here.
    cfg.SilenceDB = options.silenceDb.value_or(cfg.SilenceDB);
    cfg.TonalRatio = options.tonalRatio.value_or(cfg.TonalRatio);
    cfg.VoiceMinSec = options.voiceMinSec.value_or(cfg.VoiceMinSec);
    cfg.FPThreshold = options.fpThreshold.value_or(cfg.FPThreshold);
    cfg.Rules = options.rules;
    return cfg;
}

// The view points at a string literal and stays valid for the whole run. Defaults, block length
// and time limits are plain text in it, so a change to one of them in the code has to be made here
// by hand.
std::string_view analyzeUsage() {
    return R"(Usage: quorvane-analyze [OPTIONS] FILE

Runs the call-progress detector over a sound file (WAV or any format libsndfile reads, 8000 Hz
or more, any channel count; channels are averaged to mono) the way the call watch does: the
audio is pushed in blocks of 50 ms and the verdict is asked after every block, holding a voice
for 2.2 s while fingerprints are registered.

Prints JSON Lines on standard output, one per event, "t" being the audio time in seconds at
which it was seen:
  {"event":"tone","t":..,"on":..,"off":..,"sec":..,"hz":..}    a tone segment was stored
  {"event":"busy","t":..}                                     busy tone
  {"event":"ring","t":..,"count":N}                           ring count reached N
  {"event":"longTone","t":..}                                 continuous tone
  {"event":"voice","t":..,"beforeRing":B,"voiceSec":..}       voice detected
  {"event":"sound","t":..,"kind":"効果音"|"音楽"}              a stretch of sound was judged a
                                                              chime, or music (standard rules)
  {"event":"musicRinging","t":..}                             music before any ringing tone
                                                              taken for the ringing
  {"event":"fingerprint","t":..,"name":..,"score":..}         the best fingerprint match changed
                                                              or reached a new high
  {"event":"registered","name":..,"file":..,"sec":..}         a --fingerprint was cut
  {"event":"frame","t":..,"n":..,"levelDb":..,"peakHz":..,"ratio":..,"envelope":..,
   "partials":..,"harmonics":..,"kind":..}                    with --frames; envelope and
                                                              partials: likeness to the
                                                              spectrum 100 ms before above
                                                              800 Hz; harmonics: of the
                                                              harmonics below it
and last a line for the first verdict that is not 0, or for code 0 at the end of the file:
  {"event":"verdict","code":N,"reason":"..","t":..,"status":{the detector's status record}}

Options (a value may follow after '=' or as the next argument):
  --voice-before-ring=on|off  voice heard before any ringing is an announcement (default on)
  --long-tone-redial=on|off   a continuous tone is a verdict of its own (default on)
  --silence-db DB             frames below this level are silence (default -50)
  --tonal-ratio R             peak energy share from which a loud frame is a tone (default 0.55)
  --voice-min-sec SEC         voice needed before voice counts as detected (default 1)
  --fp-threshold S            fingerprint score that counts as a match (default 0.8)
  --fingerprint NAME=FILE     register an announcement: FILE is run through a fresh detector
                              and the voice span of its last 15 s (at most 12 s) is cut as
                              fingerprint NAME; may be given more than once
  --rules=1|2                 the rules the detector judges by: 1 those of version 1.2.0,
                              2 the standard rules (default 2)
  --full                      go on to the end of the file after the first verdict; the verdict
                              line still comes last and still reports the first verdict
  --frames                    also print one line per 20 ms frame
  -h, --help                  this text

Exit status: 0 analysed, 2 bad option or unreadable file.
)";
}

}  // namespace quorvane::tools
