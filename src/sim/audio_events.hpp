#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/util/stop_signal.hpp"
#include "sim/jump_clock.hpp"
#include "sim/sim_audio.hpp"

namespace quorvane::sim {

// What happens to the simulated PC's sound during a series.
struct AudioEvent {
    enum class Kind {
        Switch,  // another output becomes the default and the call plays there
        Unplug,  // the default output disappears; the call goes to the one left
        Sleep,   // the PC sleeps kSleepFor: the clocks jump, nothing is heard meanwhile
    };
    Kind kind = Kind::Switch;
    std::chrono::milliseconds at{0};  // after the series starts

    friend bool operator==(const AudioEvent&, const AudioEvent&) = default;
};

inline constexpr auto kSleepFor = std::chrono::hours(8);

// "switch@S,unplug@S,sleep@S" with S in seconds (fractions allowed); the events in the order of
// their times. The error says which item is wrong.
[[nodiscard]] std::expected<std::vector<AudioEvent>, std::string> parseAudioEvents(
    std::string_view list);

// Plays the events on the simulated machine once the series has started (as `seriesStarted`
// tells, asked every 20 ms), each at its time after that start in real time. `print` receives a
// line for each event. Destroying the player ends the events not yet played.
class AudioEventPlayer {
  public:
    AudioEventPlayer(std::vector<AudioEvent> events, std::shared_ptr<SimAudioPort> port,
                     std::shared_ptr<JumpClock> clock, std::function<bool()> seriesStarted,
                     std::function<void(const std::string&)> print);
    ~AudioEventPlayer();
    AudioEventPlayer(const AudioEventPlayer&) = delete;
    AudioEventPlayer& operator=(const AudioEventPlayer&) = delete;

  private:
    void play(const AudioEvent& event);

    std::vector<AudioEvent> events_;
    std::shared_ptr<SimAudioPort> port_;
    std::shared_ptr<JumpClock> clock_;
    std::function<bool()> seriesStarted_;
    std::function<void(const std::string&)> print_;
    StopSignal done_;
    std::thread thread_;
};

}  // namespace quorvane::sim
