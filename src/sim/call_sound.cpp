/*
 * Builds what is heard on the line from short clips that are shared, not copied. The clips are
 * read or generated at kLineRate; callSoundFor then lines them up for one step as a lead of rings
 * or music followed by an ending, and sampleAt finds the sample for a given frame. pickUpAfter and
 * farEndClosesAfter work out from the same step when the far end acts, so their frame counts have
 * to match the length of the lead that callSoundFor builds.
 */
#include "sim/call_sound.hpp"

#include <cstdlib>
#include <system_error>

#include "gen-call/synth.hpp"
#include "sound-file/sound_file.hpp"

namespace quorvane::sim {
namespace {

namespace fs = std::filesystem;

constexpr double kLevelDb = -20.0;
constexpr double kPersonPauseSec = 2.0;
constexpr double kAnnouncementPauseSec = 1.0;
// Into the pause after the ring: the tone sounds for the first second of the cycle.
constexpr double kChimeAtSec = 1.3;

Clip share(std::vector<float> samples) {
    return std::make_shared<const std::vector<float>>(std::move(samples));
}

// The silence becomes part of the clip, so repeating it needs no timing of its own: 2.0 s at 48000
// frames a second adds 96000 zeros.
Clip withPause(std::vector<float> voice, double pauseSec) {
    voice.resize(voice.size() + static_cast<std::size_t>(pauseSec * kLineRate), 0.0f);
    return share(std::move(voice));
}

std::int64_t lengthOf(const Clip& clip) {
    return static_cast<std::int64_t>(clip->size());
}

std::expected<std::vector<float>, std::string> readClip(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) {
        return std::unexpected("the line's clip " + file.string() +
                               " is missing: build the target quorvane_sim_voices, which makes "
                               "it with espeak-ng and the sounds scripts/deps installs");
    }
    auto reader = tools::SoundReader::open(file.string());
    if (!reader) {
        return std::unexpected("cannot read the line's clip " + file.string() + ": " +
                               reader.error());
    }
    std::vector<float> mono;
    std::vector<float> block(4096);
    // readMono returns how many samples it put in the block, and 0 ends the loop. Only those n are
    // copied, since the rest of the block is not part of this read.
    while (const std::size_t n = reader->readMono(block)) {
        mono.insert(mono.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Offsets are counted in frames of kLineRate, so a clip left at another rate would play at the
    // wrong speed and pitch.
    if (reader->rate() != kLineRate) {
        mono = tools::resample(mono, reader->rate(), kLineRate);
    }
    // sampleAt passes over an empty clip, so without this error the sound would just be absent
    // from the call.
    if (mono.empty()) {
        return std::unexpected("the line's clip " + file.string() + " holds no sound");
    }
    return mono;
}

Clip ringCycleWithChime(const std::vector<float>& chime) {
    std::vector<float> cycle = tools::ringTone(1, kLineRate, kLevelDb);
    const auto at = static_cast<std::size_t>(kChimeAtSec * kLineRate);
    // The chime is mixed into the cycle and never lengthens it; what would run past the end is cut
    // off. waitingFrames relies on this when it counts the chime cycle as an ordinary ring.
    for (std::size_t i = 0; i < chime.size() && at + i < cycle.size(); ++i) {
        cycle[at + i] += chime[i];
    }
    return share(std::move(cycle));
}

fs::path programFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path{} : self.parent_path();
}

}  // namespace

LineSounds makeLineSounds(std::vector<float> person, std::vector<float> announcement,
                          std::vector<float> music, const std::vector<float>& chime) {
    return LineSounds{
        .busyCycle = share(tools::busyTone(1, kLineRate, kLevelDb)),
        .ringCycle = share(tools::ringTone(1, kLineRate, kLevelDb)),
        // Whole cycles of the 400 Hz tone, so that the loop has no seam.
        .toneLoop = share(tools::steadyTone(1.0, kLineRate, kLevelDb)),
        .personLoop = withPause(std::move(person), kPersonPauseSec),
        .announcementLoop = withPause(std::move(announcement), kAnnouncementPauseSec),
        .musicLoop = share(std::move(music)),
        .chimeRingCycle = ringCycleWithChime(chime),
    };
}

std::expected<LineSounds, std::string> loadLineSounds(const fs::path& voiceDir) {
    std::vector<std::vector<float>> clips;
    // The order matters: the clips are picked out by index below.
    for (const char* name : {"person.wav", "announcement.wav", "music.wav", "chime.wav"}) {
        auto clip = readClip(voiceDir / name);
        if (!clip) {
            return std::unexpected(clip.error());
        }
        clips.push_back(std::move(*clip));
    }
    return makeLineSounds(std::move(clips[0]), std::move(clips[1]), std::move(clips[2]), clips[3]);
}

fs::path defaultVoiceDir() {
    // The variable wins even if its folder does not exist; loadLineSounds then names the missing
    // file. An empty value counts as unset.
    if (const char* env = std::getenv("QUORVANE_SIM_VOICES"); env != nullptr && *env != '\0') {
        return env;
    }
    std::error_code error;
    // A program in /opt/x/bin gives /opt/x/share/quorvane-sim. When the program's folder is
    // unknown, this path would be relative to the working directory, so the test below rules that
    // out.
    const fs::path installed = programFolder().parent_path() / "share" / "quorvane-sim";
    if (!programFolder().empty() && fs::exists(installed / "person.wav", error)) {
        return installed;
    }
    return QUORVANE_SIM_VOICE_DIR;
}

CallSound::CallSound(std::vector<Part> parts) : parts_(std::move(parts)) {}

float CallSound::sampleAt(std::int64_t offset) const {
    if (offset < 0) {
        return 0.0f;
    }
    // Each finished part is taken off `offset`, which is then relative to the next part. With two
    // rings of 144000 frames before the greeting, offset 300000 passes the 288000 frames of
    // ringing and reads frame 12000 of the greeting.
    for (const Part& part : parts_) {
        const std::int64_t length = lengthOf(part.clip);
        // An empty clip would make the remainder below divide by zero.
        if (length == 0) {
            continue;
        }
        const std::int64_t total = part.frames > 0 ? part.frames : length * part.repeats;
        // A part with neither frames nor repeats has no end, so parts after it are never reached.
        const bool forEver = total == 0;
        if (forEver || offset < total) {
            return (*part.clip)[static_cast<std::size_t>(offset % length)];
        }
        offset -= total;
    }
    return 0.0f;
}

std::shared_ptr<const CallSound> callSoundFor(const LineStep& step, const LineSounds& sounds) {
    using Kind = LineStep::Kind;
    std::vector<CallSound::Part> parts;
    if (step.musicSec > 0) {
        // The loop itself, cut short: a copy of ten minutes of music would take 115 MB.
        parts.push_back({sounds.musicLoop, 0, std::int64_t{step.musicSec} * kLineRate});
    } else if (step.chime) {
        parts.push_back({sounds.chimeRingCycle, 1});
        // Needed because 0 repeats means for ever: after a single ring, a part with `rings - 1`
        // repeats would ring on and the ending would never be heard.
        if (step.rings > 1) {
            parts.push_back({sounds.ringCycle, step.rings - 1});
        }
    } else if (step.rings > 0) {
        parts.push_back({sounds.ringCycle, step.rings});
    }
    switch (step.kind) {
        case Kind::busy:
            parts.push_back({sounds.busyCycle, 0});
            break;
        case Kind::announcement:
            parts.push_back({sounds.announcementLoop, 0});
            break;
        case Kind::tone:
            parts.push_back({sounds.toneLoop, 0});
            break;
        case Kind::ring:
            parts.push_back({sounds.ringCycle, 0});
            break;
        case Kind::answer:
            parts.push_back({sounds.personLoop, 0});
            break;
        // No ending part is added: sampleAt gives 0 once the lead is over.
        case Kind::close:
        case Kind::silence:
            break;
    }
    return std::make_shared<const CallSound>(std::move(parts));
}

namespace {

// Frames of the rings or the music before the far end answers or ends the call.
std::int64_t waitingFrames(const LineStep& step, const LineSounds& sounds) {
    // Follows the choice in callSoundFor, music before rings, and must change with it. The seconds
    // are widened to 64 bits first, as a 32-bit product would overflow above 44739 s. Two rings
    // give 2 * 144000 = 288000 frames, or 6 s.
    if (step.musicSec > 0) {
        return std::int64_t{step.musicSec} * kLineRate;
    }
    return lengthOf(sounds.ringCycle) * step.rings;
}

}  // namespace

std::optional<std::int64_t> pickUpAfter(const LineStep& step, const LineSounds& sounds) {
    using Kind = LineStep::Kind;
    // The other kinds give no value rather than 0, because 0 means that the far end picks up at
    // once.
    if (step.kind != Kind::answer && step.kind != Kind::announcement) {
        return std::nullopt;
    }
    return waitingFrames(step, sounds);
}

std::optional<std::int64_t> farEndClosesAfter(const LineStep& step, const LineSounds& sounds) {
    if (step.kind != LineStep::Kind::close) {
        return std::nullopt;
    }
    return waitingFrames(step, sounds);
}

}  // namespace quorvane::sim
