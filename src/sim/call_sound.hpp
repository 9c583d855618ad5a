#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario.hpp"

namespace quorvane::sim {

inline constexpr int kLineRate = 48000;

using Clip = std::shared_ptr<const std::vector<float>>;

// The mono sounds of the line at kLineRate: one cycle of each tone of the Japanese tone plan and
// the two recorded voices, each already followed by the pause it is repeated with.
struct LineSounds {
    Clip busyCycle;         // 0.5 s on, 0.5 s off
    Clip ringCycle;         // 1 s on, 2 s off
    Clip toneLoop;          // a continuous tone, seamless when repeated
    Clip personLoop;        // a person's greeting and a pause
    Clip announcementLoop;  // the network's announcement and a pause
    Clip musicLoop;         // ringback music, seamless when repeated
    Clip chimeRingCycle;    // a ring cycle with a notification chime in its pause
};

// The tones made here, the voices, the music loop and the chime as given (mono, kLineRate).
[[nodiscard]] LineSounds makeLineSounds(std::vector<float> person, std::vector<float> announcement,
                                        std::vector<float> music, const std::vector<float>& chime);

// The clips person.wav, announcement.wav (spoken with espeak-ng), music.wav (a stretch of hold
// music) and chime.wav (a desktop notification sound) in `voiceDir`, made at build time. The
// error says which file is missing or unreadable and how to make it.
[[nodiscard]] std::expected<LineSounds, std::string> loadLineSounds(
    const std::filesystem::path& voiceDir);

// Where the voices are: $QUORVANE_SIM_VOICES, else share/quorvane-sim beside the program's bin
// folder, else the build tree this library was built in.
[[nodiscard]] std::filesystem::path defaultVoiceDir();

// What the far end plays during one call, as a function of the time since the call began.
class CallSound {
  public:
    struct Part {
        Clip clip;
        int repeats = 0;          // whole clips; 0: for ever
        std::int64_t frames = 0;  // when above 0, its length instead: the clip loops to it
    };

    explicit CallSound(std::vector<Part> parts);

    // The sample `offset` frames into the call; 0 after a finite sound has ended.
    [[nodiscard]] float sampleAt(std::int64_t offset) const;

  private:
    std::vector<Part> parts_;
};

[[nodiscard]] std::shared_ptr<const CallSound> callSoundFor(const LineStep& step,
                                                            const LineSounds& sounds);

// Frames from the start of the call until the far end picks up (a person or an announcement
// speaks); none when it never does. An announcement without rings is picked up at once.
[[nodiscard]] std::optional<std::int64_t> pickUpAfter(const LineStep& step,
                                                      const LineSounds& sounds);

// Frames from the start of the call until the far end ends it; none when it never does.
[[nodiscard]] std::optional<std::int64_t> farEndClosesAfter(const LineStep& step,
                                                            const LineSounds& sounds);

}  // namespace quorvane::sim
