/*
 * Builds a synthetic phone call from command-line steps and writes it as one WAV file. Each step
 * is rendered to a pair of equally long mono signals, and main appends these to the call so far.
 * The line signal is then spread over the channels with noise, passed through the line codec and,
 * if asked for, a mobile codec. The local signal is added only after that, so none of those stages
 * alters it. Failures come up as std::expected values; main prints them and returns 2 for bad
 * arguments or 1 for anything later.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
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

// Gathers the call operators of several lambdas into one object, so that std::visit picks one by
// the held type. An alternative that no lambda accepts is a compile error.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

using Clip = std::expected<std::vector<float>, std::string>;

// A relative level is an offset from the call's level: with levelDb at -20, a db of -6 gives -26,
// or plain -6 when absolute.
double levelOf(const SoundLevel& level, const GenOptions& o) {
    return level.absolute ? level.db : o.levelDb + level.db;
}

// Tones and voices sound at the call's level; music alone brings a level of its own. The lambdas
// spell out Clip as their result because std::visit needs one common return type.
Clip renderPlain(const PlainStep& step, const GenOptions& o) {
    return std::visit(
        Overloaded{
            [&](const BusyStep& s) -> Clip { return busyTone(s.cycles, o.rate, o.levelDb); },
            [&](const RingStep& s) -> Clip { return ringTone(s.cycles, o.rate, o.levelDb); },
            [&](const ToneStep& s) -> Clip { return steadyTone(s.seconds, o.rate, o.levelDb); },
            [&](const SilenceStep& s) -> Clip { return silence(s.seconds, o.rate); },
            [&](const VoiceStep& s) -> Clip {
                auto clip = speak(s.text, o.speech, o.rate);
                // A failed clip skips the scaling and is returned with its error.
                if (clip) {
                    scaleVoice(*clip, o.rate, o.levelDb);
                }
                return clip;
            },
            [&](const FileStep& s) -> Clip {
                auto clip = readClip(s.path, o.rate);
                if (clip) {
                    scaleVoice(*clip, o.rate, o.levelDb);
                }
                return clip;
            },
            [&](const MusicStep& s) -> Clip {
                return readMusic(s.path, o.rate, s.offset, s.seconds, levelOf(s.level, o));
            },
        },
        step);
}

// The call as two signals of one length: what comes down the telephone line, and what the PC
// itself plays beside it, which the line and its noise never touch.
struct Tracks {
    std::vector<float> line;
    // Kept as long as line, so that main can append both and later pair them by index.
    std::vector<float> local;

    // Grows only: with 8000 samples, a size of 5000 changes nothing and 9000 pads both with
    // silence. The line is resized first because local takes its new length from it.
    void extendTo(std::size_t size) {
        line.resize(std::max(line.size(), size), 0.0f);
        local.resize(line.size(), 0.0f);
    }
};

// Nothing is checked here: the caller must make sure that from plus the sound's length fits in
// into.
void mixInto(std::vector<float>& into, std::size_t from, std::span<const float> sound) {
    for (std::size_t i = 0; i < sound.size(); ++i) {
        into[from + i] += sound[i];
    }
}

// The order of layers matters. Music is cut to the step's length at that moment, while a chime may
// lengthen the step, so music listed after such a chime also covers the added part.
std::expected<void, std::string> addLayer(Tracks& step, const Layer& layer, const GenOptions& o) {
    return std::visit(
        Overloaded{
            [&](const MusicLayer& m) -> std::expected<void, std::string> {
                const double seconds = static_cast<double>(step.line.size()) / o.rate;
                // An empty step has no room for music, so the file is not even read.
                if (seconds <= 0.0) {
                    return {};
                }
                auto music = readMusic(m.path, o.rate, m.offset, seconds, levelOf(m.level, o));
                if (!music) {
                    return std::unexpected(music.error());
                }
                // The shorter of the two lengths is used, which keeps mixInto inside the line.
                mixInto(step.line, 0,
                        std::span(*music).first(std::min(music->size(), step.line.size())));
                return {};
            },
            [&](const ChimeLayer& c) -> std::expected<void, std::string> {
                auto chime = readClip(c.path, o.rate);
                if (!chime) {
                    return std::unexpected(chime.error());
                }
                scaleVoice(*chime, o.rate, levelOf(c.level, o));
                // Start time to sample index: 1.5 s at 48000 Hz is sample 72000. The step must be
                // extended before the mix, since the chime may end after the step does.
                const auto from = static_cast<std::size_t>(std::llround(c.at * o.rate));
                step.extendTo(from + chime->size());
                mixInto(step.local, from, *chime);
                return {};
            },
        },
        layer);
}

std::expected<Tracks, std::string> render(const CallStep& step, const GenOptions& o) {
    const LayeredStep* layered = std::get_if<LayeredStep>(&step);
    // The generic lambda wraps whichever plain step is held. The LayeredStep lambda is there so
    // that the visit covers every alternative; it does not run, as layered steps took the branch
    // above.
    const PlainStep base =
        layered != nullptr
            ? layered->base
            : std::visit(Overloaded{[](const LayeredStep&) -> PlainStep { return SilenceStep{}; },
                                    [](const auto& plain) -> PlainStep { return plain; }},
                         step);
    auto line = renderPlain(base, o);
    if (!line) {
        return std::unexpected(line.error());
    }
    Tracks tracks{std::move(*line), {}};
    // Leaves the line alone and fills local with silence to match. Without it a step with no chime
    // would add nothing to the call's local track, and later chimes would come too early.
    tracks.extendTo(0);
    if (layered != nullptr) {
        for (const Layer& layer : layered->layers) {
            if (auto added = addLayer(tracks, layer, o); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    return tracks;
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
    Tracks call;
    for (const CallStep& step : o.steps) {
        auto part = render(step, o);
        if (!part) {
            std::fprintf(stderr, "quorvane-gen-call: %s\n", part.error().c_str());
            return 1;
        }
        call.line.insert(call.line.end(), part->line.begin(), part->line.end());
        call.local.insert(call.local.end(), part->local.begin(), part->local.end());
    }
    auto interleaved = toChannels(call.line, o.channels, o.noiseDb, o.seed);
    // The line carries the far end's noise as well as its call.
    applyTelephoneLine(interleaved, o.channels, o.rate, o.line);
    if (o.mobile) {
        // The coder below runs once per channel with this same link, and so the same seed: every
        // channel loses the same frames.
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
    // What the PC plays itself joins the call in the mix the loopback hears.
    for (std::size_t i = 0; i < call.local.size(); ++i) {
        // One local sample goes to all channels of its frame: with two channels, sample 3 is added
        // at 6 and 7.
        for (int c = 0; c < o.channels; ++c) {
            interleaved[i * static_cast<std::size_t>(o.channels) + static_cast<std::size_t>(c)] +=
                call.local[i];
        }
    }
    if (auto written = writeWav(o.output, interleaved, o.rate, o.channels, o.format); !written) {
        std::fprintf(stderr, "quorvane-gen-call: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
