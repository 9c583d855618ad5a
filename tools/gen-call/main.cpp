#include <cstdio>
#include <string_view>
#include <variant>
#include <vector>

#include "gen-call/call_plan.hpp"
#include "gen-call/file_clip.hpp"
#include "gen-call/mobile_codec.hpp"
#include "gen-call/speech.hpp"
#include "gen-call/synth.hpp"
#include "gen-call/telephone_channel.hpp"

namespace {

using namespace quorvane::tools;

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::expected<std::vector<float>, std::string> render(const CallStep& step, const GenOptions& o) {
    using Result = std::expected<std::vector<float>, std::string>;
    return std::visit(
        Overloaded{
            [&](const BusyStep& s) -> Result { return busyTone(s.cycles, o.rate, o.levelDb); },
            [&](const RingStep& s) -> Result { return ringTone(s.cycles, o.rate, o.levelDb); },
            [&](const ToneStep& s) -> Result { return steadyTone(s.seconds, o.rate, o.levelDb); },
            [&](const SilenceStep& s) -> Result { return silence(s.seconds, o.rate); },
            [&](const VoiceStep& s) -> Result {
                auto clip = speak(s.text, o.speech, o.rate);
                if (clip) {
                    scaleVoice(*clip, o.rate, o.levelDb);
                }
                return clip;
            },
            [&](const FileStep& s) -> Result {
                auto clip = readClip(s.path, o.rate);
                if (clip) {
                    scaleVoice(*clip, o.rate, o.levelDb);
                }
                return clip;
            },
        },
        step);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto command = parseGenArgs(args);
    if (!command) {
        std::fprintf(stderr, "quorvane-gen-call: %s (see --help)\n", command.error().c_str());
        return 2;
    }
    if (command->help) {
        std::fwrite(genUsage().data(), 1, genUsage().size(), stdout);
        return 0;
    }
    const GenOptions& o = command->options;
    std::vector<float> mono;
    for (const CallStep& step : o.steps) {
        auto part = render(step, o);
        if (!part) {
            std::fprintf(stderr, "quorvane-gen-call: %s\n", part.error().c_str());
            return 1;
        }
        mono.insert(mono.end(), part->begin(), part->end());
    }
    auto interleaved = toChannels(mono, o.channels, o.noiseDb, o.seed);
    // The line carries the far end's noise as well as its call.
    applyTelephoneLine(interleaved, o.channels, o.rate, o.line);
    if (o.mobile) {
        const MobileLink link = *o.mobile;
        auto coded = applyLineCoder(interleaved, o.channels, o.rate,
                                    [&](std::span<const float> line) {
                                        return throughMobileCodec(line, link);
                                    });
        if (!coded) {
            std::fprintf(stderr, "quorvane-gen-call: %s\n", coded.error().c_str());
            return 1;
        }
    }
    if (auto written = writeWav(o.output, interleaved, o.rate, o.channels, o.format); !written) {
        std::fprintf(stderr, "quorvane-gen-call: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
