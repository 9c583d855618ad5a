/*
 * Turns the arguments of the call generator into a GenCommand: the options and the steps in
 * playing order. parseGenArgs walks the arguments once and hands those that are not options to
 * parseStep, which gives the front of the text to parsePlainStep and each layer behind it to
 * parseLayer. Helpers that return std::optional leave the wording of the error to their caller;
 * those that return std::expected carry a finished message that is passed up unchanged. The first
 * failure ends the parse. Paths are only split off here, not opened, so a missing sound file does
 * not show up at this stage.
 */
#include "gen-call/call_plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvane::tools {

namespace {

// The bounds in this group are inclusive. The messages and the usage text below spell out the
// rate, channel, frame-loss, pitch and speed limits by hand, so a changed limit has to be changed
// there too.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 32;
constexpr double kMaxFrameLoss = 50.0;
// Shared by parseSeconds and parseTime, so it caps the offset into a recording or a step as well
// as a length.
constexpr double kMaxStepSeconds = 3600.0;
constexpr int kMaxCycles = 1000;
// espeak-ng's pitch runs from 0 to 99; its speed from 80 words per minute (it refuses slower)
// to well beyond what anyone says on the telephone.
constexpr int kMaxPitch = 99;
constexpr int kMinSpeed = 80;
constexpr int kMaxSpeed = 450;

// Accepts the text only if all of it is one number: from_chars stops at the first character it
// cannot use, so "12x" leaves ptr short of end and fails. It skips no leading spaces, takes no
// leading '+', and with an unsigned T no '-' either. A value too large for T comes back as an
// error code, not wrapped.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<T>) {
        // from_chars reads "inf" and "nan" as valid doubles. A NaN compares false with both
        // bounds, so it would slip through a test such as *s <= 0.0 || *s > kMaxStepSeconds.
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Reading the count as an int makes "2.5" fail, because the '.' is left unread. The kind is only
// used to name the step in the message.
std::expected<int, std::string> parseCycles(std::string_view kind, std::string_view arg) {
    const auto n = parseNumber<int>(arg);
    if (!n || *n < 1 || *n > kMaxCycles) {
        return std::unexpected(std::string(kind) + " needs a whole number of cycles from 1 to " +
                               std::to_string(kMaxCycles) + ", not '" + std::string(arg) + "'");
    }
    return *n;
}

// Zero is refused here, whereas parseTime lets it through: a tone or a silence must have a length,
// but an offset may be the very start. Exactly 3600 still passes.
std::expected<double, std::string> parseSeconds(std::string_view kind, std::string_view arg) {
    const auto s = parseNumber<double>(arg);
    if (!s || *s <= 0.0 || *s > kMaxStepSeconds) {
        return std::unexpected(std::string(kind) + " needs a length in seconds above 0, not '" +
                               std::string(arg) + "'");
    }
    return *s;
}

// The voice name becomes one argument of espeak-ng; keep it to the characters voice names use.
bool plausibleVoiceName(std::string_view name) {
    // A leading '-' could make espeak-ng take the name for an option. "ja+f3" passes, while "ja
    // f3" fails at the space.
    if (name.empty() || name.front() == '-') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_' || c == '/';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<SampleFormat> parseFormat(std::string_view text) {
    if (text == "s16")
        return SampleFormat::Pcm16;
    if (text == "s24")
        return SampleFormat::Pcm24;
    if (text == "s32")
        return SampleFormat::Pcm32;
    if (text == "float")
        return SampleFormat::Float;
    return std::nullopt;
}

// "none" is a match and yields LineCodec::None. An empty result means something else: parseGenArgs
// then tries the same text as a mobile codec.
std::optional<LineCodec> parseLine(std::string_view text) {
    if (text == "none")
        return LineCodec::None;
    if (text == "ulaw")
        return LineCodec::Ulaw;
    if (text == "alaw")
        return LineCodec::Alaw;
    return std::nullopt;
}

// "-12dB" relative to the call's level, "-26dBFS" on its own (a level above full scale is none).
std::optional<SoundLevel> parseLevel(std::string_view text) {
    // "-26dBFS" loses four characters and gives {-26, true}; "-12dB" loses two and gives {-12,
    // false}. The suffixes cannot be confused, since a text ending in "dBFS" does not end in "dB".
    const bool absolute = text.ends_with("dBFS");
    if (!absolute && !text.ends_with("dB")) {
        return std::nullopt;
    }
    std::string_view number = text.substr(0, text.size() - (absolute ? 4 : 2));
    // A gain above the call's level reads naturally with its sign, which from_chars refuses.
    if (number.starts_with('+') && !absolute) {
        number.remove_prefix(1);
        // Without this test "+-3dB" would lose its '+' and be read as -3.
        if (number.starts_with('-') || number.starts_with('+')) {
            return std::nullopt;
        }
    }
    const auto db = parseNumber<double>(number);
    // Only an absolute level is capped: "0dBFS" passes and "3dBFS" fails, while "3dB" is a gain
    // over the call's level and passes.
    if (!db || (absolute && *db > 0.0)) {
        return std::nullopt;
    }
    return SoundLevel{*db, absolute};
}

// A recorded sound's argument, "PATH@TIMING" or "PATH@TIMING@LEVEL": the path may itself hold
// '@' and ':', so the fields are taken from the end.
struct SoundArgs {
    std::string path;
    // Points into the text given to splitSoundArgs, so it is valid only as long as that text; the
    // path is a copy of its own and can be moved into the step.
    std::string_view timing;
    // Keeps its default, 0 dB relative to the call's level, when the argument names no level.
    SoundLevel level;
};

std::expected<SoundArgs, std::string> splitSoundArgs(std::string_view kind, std::string_view arg,
                                                     std::string_view form) {
    const std::string wrong =
        std::string(kind) + " needs " + std::string(form) + ", not '" + std::string(arg) + "'";
    SoundArgs parsed;
    auto at = arg.rfind('@');
    if (at == std::string_view::npos) {
        return std::unexpected(wrong);
    }
    const std::string_view last = arg.substr(at + 1);
    // The ending alone decides that the last field is meant as a level, so "xdB" gets the hint
    // about levels and is not tried as a timing.
    if (last.ends_with("dB") || last.ends_with("dBFS")) {
        const auto level = parseLevel(last);
        if (!level) {
            return std::unexpected(wrong + " (a level is -12dB, relative to --level, or -26dBFS)");
        }
        parsed.level = *level;
        arg = arg.substr(0, at);
        at = arg.rfind('@');
        // "moh.wav@-6dB" ends up here: with the level gone no '@' is left, so the timing is
        // missing.
        if (at == std::string_view::npos) {
            return std::unexpected(wrong);
        }
    }
    parsed.path = std::string(arg.substr(0, at));
    parsed.timing = arg.substr(at + 1);
    if (parsed.path.empty()) {
        return std::unexpected(wrong);
    }
    return parsed;
}

// Reads an offset or a length of 0 to 3600 seconds. It returns no message, since only the caller
// knows the whole form that it should quote.
std::optional<double> parseTime(std::string_view text) {
    const auto t = parseNumber<double>(text);
    if (!t || *t < 0.0 || *t > kMaxStepSeconds) {
        return std::nullopt;
    }
    return t;
}

std::expected<MusicStep, std::string> parseMusicStep(std::string_view arg) {
    constexpr std::string_view form = "PATH@OFFSET+SECONDS[@LEVEL] (e.g. moh.wav@30+8@-6dB)";
    auto parsed = splitSoundArgs("music", arg, form);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    // The level is already off the end, so the '+' of "+3dB" cannot be taken for the one before
    // the length. If there is no '+', substr(0, npos) yields the whole timing as the offset and
    // the length stays empty, which fails below.
    const auto plus = parsed->timing.find('+');
    const auto offset = parseTime(parsed->timing.substr(0, plus));
    const auto seconds =
        plus == std::string_view::npos ? std::nullopt : parseTime(parsed->timing.substr(plus + 1));
    // parseTime allows 0, which suits the offset but not the length, hence the extra test.
    if (!offset || !seconds || *seconds <= 0.0) {
        return std::unexpected("music needs " + std::string(form) + ", not '" + std::string(arg) +
                               "'");
    }
    return MusicStep{std::move(parsed->path), *offset, *seconds, parsed->level};
}

// Expects the text after the '&', starting with "music:" or "chime:" as nextLayer finds it; what
// is not music is treated as a chime, with no further check.
std::expected<Layer, std::string> parseLayer(std::string_view text) {
    const bool music = text.starts_with("music:");
    const std::string_view kind = music ? "music layer" : "chime layer";
    const std::string_view form =
        music ? "PATH@OFFSET[@LEVEL] (e.g. moh.wav@12@-12dB)"
              : "PATH@SECONDS_INTO_THE_STEP[@LEVEL] (e.g. message.oga@1.4@-26dBFS)";
    // Cutting at the first ':' removes just the kind, so colons in the path survive.
    auto parsed = splitSoundArgs(kind, text.substr(text.find(':') + 1), form);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    const auto time = parseTime(parsed->timing);
    if (!time) {
        return std::unexpected(std::string(kind) + " needs " + std::string(form) + ", not '" +
                               std::string(text) + "'");
    }
    if (music) {
        return MusicLayer{std::move(parsed->path), *time, parsed->level};
    }
    return ChimeLayer{std::move(parsed->path), *time, parsed->level};
}

// Where the next layer of a step begins ("&music:" or "&chime:"), or npos.
std::size_t nextLayer(std::string_view text, std::size_t from) {
    // npos is the largest size_t, so std::min picks the nearer match and gives npos only when
    // neither is found. An '&' followed by anything else is ordinary text: "voice:A&B" stays one
    // step without layers.
    return std::min(text.find("&music:", from), text.find("&chime:", from));
}

// Takes a step whose layers have been cut off already. The first ':' ends the kind and later ones
// belong to the argument, so "voice:12:30" speaks "12:30".
std::expected<PlainStep, std::string> parsePlainStep(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::unexpected("step '" + std::string(text) + "' has no ':' (e.g. busy:3)");
    }
    const std::string_view kind = text.substr(0, colon);
    const std::string_view arg = text.substr(colon + 1);
    if (kind == "busy" || kind == "ring") {
        const auto cycles = parseCycles(kind, arg);
        if (!cycles) {
            return std::unexpected(cycles.error());
        }
        return kind == "busy" ? PlainStep{BusyStep{*cycles}} : PlainStep{RingStep{*cycles}};
    }
    if (kind == "tone" || kind == "silence") {
        const auto seconds = parseSeconds(kind, arg);
        if (!seconds) {
            return std::unexpected(seconds.error());
        }
        return kind == "tone" ? PlainStep{ToneStep{*seconds}} : PlainStep{SilenceStep{*seconds}};
    }
    if (kind == "voice") {
        // A text of nothing but blanks is refused; otherwise the text is kept as it is, outer
        // blanks included.
        if (arg.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            return std::unexpected(std::string("voice needs a text to speak"));
        }
        return PlainStep{VoiceStep{std::string(arg)}};
    }
    if (kind == "file") {
        if (arg.empty()) {
            return std::unexpected(std::string("file needs the path of a sound file"));
        }
        return PlainStep{FileStep{std::string(arg)}};
    }
    if (kind == "music") {
        auto music = parseMusicStep(arg);
        if (!music) {
            return std::unexpected(music.error());
        }
        return *music;
    }
    return std::unexpected("unknown step kind '" + std::string(kind) +
                           "' (busy, ring, tone, silence, voice, file, music)");
}

}  // namespace

// The step comes back as a LayeredStep only if at least one layer was found, so a plain step keeps
// its own alternative in CallStep. When first is npos, substr(0, first) is the whole text.
std::expected<CallStep, std::string> parseStep(std::string_view text) {
    const std::size_t first = nextLayer(text, 0);
    auto base = parsePlainStep(text.substr(0, first));
    if (!base) {
        return std::unexpected(base.error());
    }
    if (first == std::string_view::npos) {
        // PlainStep and CallStep are different variant types, so the held step is moved out and
        // wrapped again.
        return std::visit([](auto& step) -> CallStep { return std::move(step); }, *base);
    }
    LayeredStep layered{std::move(*base), {}};
    // Here at is the position of a layer's '&' and next that of the following one. In
    // "ring:3&music:a@1&chime:b@2" they are 6 and 16, so the first layer is the 16 - 6 - 1 = 9
    // characters "music:a@1". Searching from at + 1 keeps the same '&' from being found again.
    for (std::size_t at = first; at != std::string_view::npos;) {
        const std::size_t next = nextLayer(text, at + 1);
        auto layer = parseLayer(text.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
        if (!layer) {
            return std::unexpected(layer.error());
        }
        layered.layers.push_back(std::move(*layer));
        at = next;
    }
    return layered;
}

// The list must not contain the program's name, since its first entry is parsed like the others.
// Options and steps may be mixed; steps keep their order, and a repeated option takes its last
// value. Settings that depend on each other are settled after the loop, so their order does not
// matter.
std::expected<GenCommand, std::string> parseGenArgs(const std::vector<std::string_view>& args) {
    GenCommand command;
    GenOptions& o = command.options;
    double frameLoss = 0.0;  // applies to a mobile codec, whichever option comes first
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-h" || arg == "--help") {
            // Help ends the parse at once, so neither later arguments nor a missing output file or
            // step counts as an error. A mistake before it is still reported.
            command.help = true;
            return command;
        }
        // A lone "-" goes to parseStep, which refuses it for want of a ':'.
        if (!arg.starts_with("-") || arg == "-") {
            auto step = parseStep(arg);
            if (!step) {
                return std::unexpected(step.error());
            }
            o.steps.push_back(std::move(*step));
            continue;
        }
        // Every option takes a value, either as "--name=value" or as the next argument.
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Only long options are split, at the first '=': "--output=a=b.wav" gives the value
        // "a=b.wav", while "-o=x" stays whole and is unknown. "--output=" has an empty value,
        // which is not the same as having none.
        if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken even if it starts with '-', which is what lets "--level
            // -20" work. Advancing i keeps it from being parsed again as a step or an option.
            value = args[++i];
        }
        // Tested before the value, so a misspelt last option is reported as unknown and not as
        // lacking a value. A new option needs an entry here and a branch below; with an entry
        // alone it would be accepted and ignored.
        const bool known = name == "-o" || name == "--output" || name == "--rate" ||
                           name == "--channels" || name == "--level" || name == "--noise" ||
                           name == "--format" || name == "--seed" || name == "--espeak-voice" ||
                           name == "--pitch" || name == "--speed" || name == "--channel" ||
                           name == "--frame-loss";
        if (!known) {
            return std::unexpected("unknown option " + std::string(name));
        }
        if (!value) {
            return std::unexpected("option " + std::string(name) + " needs a value");
        }
        const std::string bad =
            "bad value for " + std::string(name) + ": '" + std::string(*value) + "'";
        if (name == "-o" || name == "--output") {
            if (value->empty()) {
                return std::unexpected(bad);
            }
            o.output = std::string(*value);
        } else if (name == "--rate") {
            const auto rate = parseNumber<int>(*value);
            if (!rate || *rate < kMinRate || *rate > kMaxRate) {
                return std::unexpected(bad + " (8000 to 384000)");
            }
            o.rate = *rate;
        } else if (name == "--channels") {
            const auto ch = parseNumber<int>(*value);
            if (!ch || *ch < 1 || *ch > kMaxChannels) {
                return std::unexpected(bad + " (1 to 32)");
            }
            o.channels = *ch;
        } else if (name == "--level") {
            const auto db = parseNumber<double>(*value);
            if (!db || *db > 0.0) {
                return std::unexpected(bad + " (dBFS, at most 0)");
            }
            o.levelDb = *db;
        } else if (name == "--noise") {
            if (*value == "off") {
                // Clears a level set by an earlier --noise, so the last one given wins.
                o.noiseDb.reset();
                continue;
            }
            const auto db = parseNumber<double>(*value);
            if (!db || *db > 0.0) {
                return std::unexpected(bad + " (dBFS, at most 0, or off)");
            }
            o.noiseDb = *db;
        } else if (name == "--format") {
            const auto format = parseFormat(*value);
            if (!format) {
                return std::unexpected(bad + " (s16, s24, s32 or float)");
            }
            o.format = *format;
        } else if (name == "--seed") {
            // Being unsigned, the seed refuses "-1" instead of wrapping it to a large number.
            const auto seed = parseNumber<unsigned>(*value);
            if (!seed) {
                return std::unexpected(bad);
            }
            o.seed = *seed;
        } else if (name == "--espeak-voice") {
            if (!plausibleVoiceName(*value)) {
                return std::unexpected(bad);
            }
            o.speech.voice = std::string(*value);
        } else if (name == "--pitch") {
            const auto pitch = parseNumber<int>(*value);
            if (!pitch || *pitch < 0 || *pitch > kMaxPitch) {
                return std::unexpected(bad + " (0 to 99)");
            }
            o.speech.pitch = *pitch;
        } else if (name == "--speed") {
            const auto speed = parseNumber<int>(*value);
            if (!speed || *speed < kMinSpeed || *speed > kMaxSpeed) {
                return std::unexpected(bad + " (80 to 450 words per minute)");
            }
            o.speech.speed = *speed;
        } else if (name == "--channel") {
            // Each branch clears the other's setting, so a G.711 line and a mobile codec are never
            // both set: "--channel gsm --channel ulaw" leaves only ulaw.
            if (const auto line = parseLine(*value)) {
                o.line = *line;
                o.mobile.reset();
            } else if (auto mobile = parseMobileCodec(*value)) {
                o.line = LineCodec::None;
                o.mobile = *mobile;
            } else {
                return std::unexpected(bad + " (none, ulaw, alaw, amr-nb:KBITS or gsm)");
            }
        } else if (name == "--frame-loss") {
            const auto percent = parseNumber<double>(*value);
            if (!percent || *percent < 0.0 || *percent > kMaxFrameLoss) {
                return std::unexpected(bad + " (0 to 50 %)");
            }
            // Kept aside because o.mobile may not exist yet, or may be replaced by a later
            // --channel.
            frameLoss = *percent;
        }
    }
    // A loss of 0 passes without a mobile codec, as it asks for nothing.
    if (frameLoss > 0.0 && !o.mobile) {
        return std::unexpected(
            std::string("--frame-loss needs a mobile codec (--channel amr-nb:KBITS or gsm)"));
    }
    // Copied only now, when the last --seed and --frame-loss are known: "--channel gsm
    // --frame-loss 5 --seed 7" gives the link a loss of 5 % and seed 7.
    if (o.mobile) {
        o.mobile->lossPercent = frameLoss;
        o.mobile->seed = o.seed;
    }
    if (o.output.empty()) {
        return std::unexpected(std::string("no output file: give -o FILE"));
    }
    if (o.steps.empty()) {
        return std::unexpected(std::string("no steps: give at least one, e.g. ring:2"));
    }
    return command;
}

// The view refers to a string literal, which lives as long as the program, so callers may keep it.
// The defaults quoted in the text repeat the initial values in GenOptions and must follow them.
std::string_view genUsage() {
    return R"(Usage: quorvane-gen-call [OPTIONS] -o FILE STEP...

Writes a WAV file of synthetic call audio following the Japanese tone plan. The steps are
played one after the other:

  busy:N        busy tone: 400 Hz, 0.5 s on / 0.5 s off, N cycles (N seconds)
  ring:N        ringing tone: 400 Hz amplitude-modulated at 16 Hz, 1 s on / 2 s off, N cycles
  tone:SEC      continuous 400 Hz tone for SEC seconds
  silence:SEC   silence for SEC seconds
  voice:TEXT    TEXT spoken by espeak-ng's Japanese voice (espeak-ng must be installed);
                write kana: espeak-ng reads kanji out one by one as foreign letters
  file:PATH     a recorded sound file (any rate and channel count libsndfile reads, Ogg
                Vorbis included), mixed to mono, resampled and levelled as a voice
  music:PATH@OFFSET+SEC[@LEVEL]
                SEC seconds of a recorded music file from OFFSET seconds in (starting over
                at its end), at the gain that gives the whole recording the level's RMS

A step may carry layers, each written after '&' (e.g. voice:TEXT&music:PATH@12@-12dB):
  &music:PATH@OFFSET[@LEVEL]
                music under the whole step from OFFSET seconds into the file, through the
                same line as the call
  &chime:PATH@SEC[@LEVEL]
                a sound the PC plays SEC seconds into the step (a notification), heard beside
                the call: no line, codec or noise; levelled as a voice; the step lasts until
                it ends
LEVEL is -12dB (relative to --level) or -26dBFS (on its own); without it, --level.

Options (a value may follow as the next argument or after '='):
  -o, --output FILE    the WAV file to write (required)
  --rate HZ            sample rate, 8000 to 384000 (default 48000)
  --channels N         channel count, 1 to 32; every channel carries the same call (default 1)
  --level DB           level of tones, voice and files as RMS in dBFS (default -20); voice is
                       measured over its spoken parts only, and its peaks stand about 17 dB
                       above that level (integer formats clip at full scale)
  --noise DB|off       white noise floor added to every channel, RMS in dBFS (default off)
  --format F           s16, s24, s32 (integer PCM) or float (default s16)
  --seed N             seed of the noise (default 1), so that runs are repeatable
  --espeak-voice NAME  espeak-ng voice for voice steps (default ja; e.g. ja+f3)
  --pitch N            espeak-ng pitch for voice steps, 0 to 99 (default espeak-ng's, 50)
  --speed N            espeak-ng speed for voice steps in words per minute, 80 to 450
                       (default espeak-ng's, 175)
  --channel C          none, ulaw or alaw (default none): the whole call, noise included,
                       goes through a telephone line: band-pass 300-3400 Hz, 8000 Hz, G.711
                       μ-law or A-law, and back to --rate; amr-nb:KBITS (4.75, 5.15, 5.9, 6.7,
                       7.4, 7.95, 10.2 or 12.2) or gsm (full rate): the same line with a mobile
                       network's speech codec in place of G.711, encoded and decoded by sox
  --frame-loss PCT     with a mobile codec: each 20 ms frame is lost with this chance, 0 to 50 %
                       (default 0), and the decoder conceals it; the same frames for one --seed
  -h, --help           this text

Exit status: 0 written, 1 speech synthesis, the mobile codec or writing failed, 2 bad
arguments.

Example:
  quorvane-gen-call --rate 48000 --channels 2 --level -20 --noise -70 -o out.wav \
      busy:3 silence:1 ring:2 voice:"もしもし、おでんわ ありがとうございます"
)";
}

}  // namespace quorvane::tools
