#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gen-call/mobile_codec.hpp"
#include "gen-call/speech.hpp"
#include "gen-call/telephone_channel.hpp"
#include "sound-file/sound_file.hpp"

namespace quorvane::tools {

// One piece of the call, in the order it is heard.
struct BusyStep {
    int cycles;
};
struct RingStep {
    int cycles;
};
struct ToneStep {
    double seconds;
};
struct SilenceStep {
    double seconds;
};
struct VoiceStep {
    std::string text;
};
// A recorded sound file played in the call, levelled as a voice.
struct FileStep {
    std::string path;
};
// How loud a recorded sound is made: relative to the call's level ("-12dB"), or on its own
// ("-26dBFS") for a sound that does not come down the line and so has a level of its own.
struct SoundLevel {
    double db = 0.0;
    bool absolute = false;

    bool operator==(const SoundLevel&) const = default;
};
// Music from the far end (ringback music, hold music): `seconds` of the recording from
// `offset` seconds in, starting over at its end; played at the gain that puts the whole
// recording at the level, since music has no pauses for a voice's measure to leave out.
struct MusicStep {
    std::string path;
    double offset;
    double seconds;
    SoundLevel level;
};
using PlainStep =
    std::variant<BusyStep, RingStep, ToneStep, SilenceStep, VoiceStep, FileStep, MusicStep>;

// Music under a whole step, from `offset` seconds into the recording, coming down the line with
// it (an announcement over music).
struct MusicLayer {
    std::string path;
    double offset;
    SoundLevel level;
};
// A sound the PC itself plays (a chat or mail notification) `at` seconds into a step. The
// loopback hears it beside the call, so it never goes through the telephone line or its noise;
// levelled as a voice, over its sounding part. The step lasts until the sound ends.
struct ChimeLayer {
    std::string path;
    double at;
    SoundLevel level;
};
using Layer = std::variant<MusicLayer, ChimeLayer>;
struct LayeredStep {
    PlainStep base;
    std::vector<Layer> layers;
};

using CallStep = std::variant<BusyStep, RingStep, ToneStep, SilenceStep, VoiceStep, FileStep,
                              MusicStep, LayeredStep>;

struct GenOptions {
    int rate = 48000;
    int channels = 1;
    double levelDb = -20.0;
    std::optional<double> noiseDb;
    SampleFormat format = SampleFormat::Pcm16;
    unsigned seed = 1;
    SpeechStyle speech;
    LineCodec line = LineCodec::None;
    // A mobile network's codec in place of G.711; its frame losses and seed are set here too.
    std::optional<MobileLink> mobile;
    std::string output;
    std::vector<CallStep> steps;
};

struct GenCommand {
    bool help = false;
    GenOptions options;
};

// "busy:3", "ring:2", "tone:6", "silence:0.5", "voice:もしもし", "file:hello.wav",
// "music:moh.wav@30+8", "music:moh.wav@30+8@-6dB"; any of them with layers, each after '&':
// "voice:ただいま&music:moh.wav@12@-12dB", "ring:3&chime:message.oga@1.4@-26dBFS".
[[nodiscard]] std::expected<CallStep, std::string> parseStep(std::string_view text);

[[nodiscard]] std::expected<GenCommand, std::string> parseGenArgs(
    const std::vector<std::string_view>& args);

std::string_view genUsage();

}  // namespace quorvane::tools
