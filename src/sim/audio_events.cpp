#include "sim/audio_events.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvane::sim {
namespace {

using namespace std::chrono_literals;

std::expected<AudioEvent, std::string> parseEvent(std::string_view item) {
    const auto at = item.find('@');
    if (at == std::string_view::npos) {
        return std::unexpected("\"" + std::string(item) + "\" needs @SECONDS");
    }
    const std::string_view name = item.substr(0, at);
    const std::string_view when = item.substr(at + 1);
    AudioEvent event;
    if (name == "switch") {
        event.kind = AudioEvent::Kind::Switch;
    } else if (name == "unplug") {
        event.kind = AudioEvent::Kind::Unplug;
    } else if (name == "sleep") {
        event.kind = AudioEvent::Kind::Sleep;
    } else {
        return std::unexpected("\"" + std::string(name) + "\" is not switch, unplug or sleep");
    }
    double seconds = -1;
    const auto [end, error] = std::from_chars(when.data(), when.data() + when.size(), seconds);
    // from_chars accepts "inf" and "nan" and stops quietly at the first character it cannot use,
    // so the end pointer and isfinite are checked too: "5s" leaves the s over and is refused.
    if (error != std::errc() || end != when.data() + when.size() || !std::isfinite(seconds) ||
        seconds < 0 || seconds > 86400) {
        return std::unexpected("\"" + std::string(when) + "\" is not a number of seconds");
    }
    // Rounded to the nearest millisecond: 2.5 becomes 2500, 0.0004 becomes 0.
    event.at = std::chrono::milliseconds(std::llround(seconds * 1000));
    return event;
}

}  // namespace

std::expected<std::vector<AudioEvent>, std::string> parseAudioEvents(std::string_view list) {
    std::vector<AudioEvent> events;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        auto event = parseEvent(item);
        if (!event) {
            return std::unexpected(event.error());
        }
        events.push_back(*event);
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
        // Without this check "switch@1," would leave an empty list, end the loop and pass as one
        // event.
        if (list.empty()) {
            return std::unexpected(std::string("an event is missing after the last comma"));
        }
    }
    if (events.empty()) {
        return std::unexpected(std::string("no event given"));
    }
    // Stable, so events given for the same time keep their order in the list.
    std::ranges::stable_sort(events, {}, &AudioEvent::at);
    return events;
}

AudioEventPlayer::AudioEventPlayer(std::vector<AudioEvent> events,
                                   std::shared_ptr<SimAudioPort> port,
                                   std::shared_ptr<JumpClock> clock,
                                   std::function<bool()> seriesStarted,
                                   std::function<void(const std::string&)> print)
    : events_(std::move(events)),
      port_(std::move(port)),
      clock_(std::move(clock)),
      seriesStarted_(std::move(seriesStarted)),
      print_(std::move(print)) {
    // Started in the body, when every member the thread uses has been constructed. `seriesStarted`
    // and `print` are called on this thread, so what they refer to must live until the destructor
    // returns.
    thread_ = std::thread([this] {
        while (!seriesStarted_()) {
            if (done_.waitFor(20ms)) {
                return;
            }
        }
        // Real time, so that a sleep does not bring the events after it forward.
        const auto start = std::chrono::steady_clock::now();
        // Each wait is measured from `start`, not from the event before, so delays do not add up.
        // An event already due, such as the second of two at the same time, plays without a wait.
        for (const AudioEvent& event : events_) {
            const auto left = start + event.at - std::chrono::steady_clock::now();
            if (left > 0ns && done_.waitFor(left)) {
                return;
            }
            play(event);
        }
    });
}

AudioEventPlayer::~AudioEventPlayer() {
    // Fired before the join, which would otherwise last until the remaining events had played.
    done_.fire();
    thread_.join();
}

void AudioEventPlayer::play(const AudioEvent& event) {
    switch (event.kind) {
        case AudioEvent::Kind::Switch:
            if (const auto name = port_->switchDefault()) {
                print_("audio: the default output is now " + *name);
            } else {
                print_("audio: no other output to switch to");
            }
            break;
        case AudioEvent::Kind::Unplug:
            if (const auto name = port_->unplugDefault()) {
                print_("audio: " + *name + " unplugged");
            } else {
                print_("audio: no output left to unplug");
            }
            break;
        case AudioEvent::Kind::Sleep:
            print_("audio: the PC sleeps for 8 hours");
            clock_->jump(kSleepFor);
            print_("audio: the PC woke up");
            break;
    }
}

}  // namespace quorvane::sim
