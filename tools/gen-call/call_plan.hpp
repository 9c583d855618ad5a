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
using CallStep = std::variant<BusyStep, RingStep, ToneStep, SilenceStep, VoiceStep, FileStep>;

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

// "busy:3", "ring:2", "tone:6", "silence:0.5", "voice:もしもし", "file:hello.wav".
[[nodiscard]] std::expected<CallStep, std::string> parseStep(std::string_view text);

[[nodiscard]] std::expected<GenCommand, std::string> parseGenArgs(
    const std::vector<std::string_view>& args);

std::string_view genUsage();

}  // namespace quorvane::tools
