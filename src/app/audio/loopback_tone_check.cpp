/*
 * Plays a short tone on an output device, records the same device's loopback and decides from the
 * spectrum whether the tone came back. checkLoopbackTone opens the device, playAndCapture runs
 * both streams on the calling thread, and measureTone judges the recorded mono samples without
 * touching any device. A failed audio call ends the check with an error text, while a tone that
 * was not heard is an ordinary result with heard left false. The caller is blocked while the tone
 * plays and is recorded.
 */
#include "app/audio/loopback_tone_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "app/audio/audio_devices.hpp"
#include "app/audio/mono_mix.hpp"
#include "app/util/stop_signal.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr auto kTick = 10ms;
constexpr double kToneSeconds = 0.8;
constexpr double kFadeSeconds = 0.02;
// Capture goes on this long once the tone has played out, for the device's latency.
constexpr auto kTail = 150ms;
// The whole check ends after this long whatever happens (a device that never plays the buffer).
constexpr auto kLimit = 1600ms;

// Length of one analysed block. At 48000 Hz it is 4080 samples, and blocks start every 2040
// samples, or 42.5 ms.
constexpr double kBlockSeconds = 0.085;
constexpr double kPeakSearchHz = 50;  // where the tone's peak is looked for, either side
constexpr double kPeakToleranceHz = 10;
constexpr double kFloorBandHz = 400;  // the spectrum around it, either side
constexpr double kFloorGapHz = 60;    // left out of the floor, either side of the tone
// Measured against the median of the floor band, so a loud broadband sound does not pass as the
// tone.
constexpr double kMinAboveFloorDb = 15;
constexpr double kMinLevelDb = -70;
constexpr double kMinHeardSeconds = 0.25;
// A finite floor in place of minus infinity, so that differences between dB values stay finite for
// digital silence.
constexpr double kNoLevelDb = -240;

std::string withReason(std::string_view prefix, const AudioError& error) {
    return std::string(prefix) + error.message;
}

// The tone in frames for one mix format: the same sample on every channel, raised-cosine fades.
class ToneSource {
  public:
    // Lengths are fixed in frames, not samples: at 48000 Hz the tone has 38400 frames and each
    // fade 960, whatever the channel count.
    ToneSource(std::uint32_t rate, std::uint16_t channels)
        : rate_(rate),
          channels_(channels),
          total_(static_cast<std::uint32_t>(std::lround(kToneSeconds * rate))),
          fade_(static_cast<std::uint32_t>(std::lround(kFadeSeconds * rate))) {}

    // True once the last frame has been handed out, which is earlier than the moment the device
    // has played it.
    [[nodiscard]] bool done() const { return next_ >= total_; }

    // The next frames, at most maxFrames of them.
    std::span<const float> next(std::uint32_t maxFrames) {
        // next_ never passes total_, so the subtraction cannot wrap. With no room or nothing left,
        // the span is empty and the position stays. The span points into buffer_ and holds only
        // until the next call.
        const std::uint32_t frames = std::min(maxFrames, total_ - next_);
        buffer_.resize(static_cast<std::size_t>(frames) * channels_);
        // The level is an RMS value and a sine's peak is √2 times its RMS: a level of -20 dB would
        // give 0.1 RMS and an amplitude of about 0.141.
        const double amplitude = std::numbers::sqrt2 * std::pow(10.0, kToneCheckLevelDb / 20);
        const double step = 2 * std::numbers::pi * kToneCheckHz / rate_;
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Counted from the start of the tone, not of this buffer, so phase and fade run on
            // without a click where two buffers meet.
            const std::uint32_t n = next_ + i;
            const auto sample = static_cast<float>(amplitude * envelope(n) * std::sin(step * n));
            std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(i) * channels_, channels_,
                        sample);
        }
        next_ += frames;
        return buffer_;
    }

  private:
    [[nodiscard]] double envelope(std::uint32_t n) const {
        // Distance to the nearer end of the tone, so one formula serves both fades. The gain is 0
        // at the first and last frame; with a fade of 960 frames it is 0.5 at frame 480. A fade of
        // zero frames is caught below before it would divide.
        const std::uint32_t edge = std::min(n, total_ - 1 - n);
        if (fade_ == 0 || edge >= fade_) {
            return 1.0;
        }
        return 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade_);
    }

    std::uint32_t rate_;
    std::uint16_t channels_;
    std::uint32_t total_;
    std::uint32_t fade_;
    std::uint32_t next_ = 0;
    std::vector<float> buffer_;
};

struct Captured {
    std::vector<float> mono;
    int rate = 0;
};

// Drains the waiting packets into `into`, as mono samples.
std::expected<void, std::string> drain(AudioCaptureClient& capture, const SampleLayout& layout,
                                       std::vector<float>& samples, std::vector<float>& into) {
    for (;;) {
        const auto size = capture.nextPacketSize();
        if (!size) {
            return std::unexpected(withReason("音声取得エラー: ", size.error()));
        }
        if (*size == 0) {
            return {};
        }
        const auto packet = capture.getBuffer();
        if (!packet) {
            return std::unexpected(withReason("音声取得エラー: ", packet.error()));
        }
        // The samples must be taken out before releaseBuffer gives the packet back. `samples` is
        // scratch space that the caller reuses between packets.
        toMono(*packet, layout, samples);
        capture.releaseBuffer(packet->frames);
        into.insert(into.end(), samples.begin(), samples.end());
    }
}

// Starts the loopback capture, then plays the tone, and returns what the loopback heard. The
// render objects are released before the capture ones, each in reverse order of acquisition.
std::expected<Captured, std::string> playAndCapture(AudioDevice& device, CaptureClock& clock) {
    auto loopback = device.activateClient();
    if (!loopback) {
        return std::unexpected(withReason("オーディオクライアント取得失敗: ", loopback.error()));
    }
    const auto format = (*loopback)->mixFormat();
    if (!format) {
        return std::unexpected(format.error().message);
    }
    const SampleLayout layout = sampleLayout(*format);
    if (auto initialized = (*loopback)->initializeLoopback(); !initialized) {
        return std::unexpected(withReason("ループバック初期化失敗: ", initialized.error()));
    }
    auto capture = (*loopback)->captureClient();
    if (!capture) {
        return std::unexpected(capture.error().message);
    }
    // Capture runs before the player is even set up, so the beginning of the tone cannot be
    // missed.
    const auto captureStream = (*loopback)->start();
    if (!captureStream) {
        return std::unexpected(captureStream.error().message);
    }

    constexpr std::string_view renderSetUp = "テスト音を再生できません: ";
    constexpr std::string_view renderFailed = "テスト音の再生エラー: ";
    auto player = device.activateClient();
    if (!player) {
        return std::unexpected(withReason(renderSetUp, player.error()));
    }
    const auto renderFormat = (*player)->mixFormat();
    if (!renderFormat) {
        return std::unexpected(withReason(renderSetUp, renderFormat.error()));
    }
    if (auto initialized = (*player)->initializeRender(); !initialized) {
        return std::unexpected(withReason(renderSetUp, initialized.error()));
    }
    auto render = (*player)->renderClient();
    if (!render) {
        return std::unexpected(withReason(renderSetUp, render.error()));
    }
    ToneSource tone(renderFormat->samplesPerSec, renderFormat->channels);
    // Nothing is written yet, so all of the buffer is free: this is its size.
    const auto capacity = (*render)->freeFrames();
    if (!capacity) {
        return std::unexpected(withReason(renderFailed, capacity.error()));
    }
    // The buffer is filled before the start so that the device has sound from its first moment
    // instead of waiting for the first tick.
    if (auto written = (*render)->write(tone.next(*capacity)); !written) {
        return std::unexpected(withReason(renderFailed, written.error()));
    }
    const auto renderStream = (*player)->start();
    if (!renderStream) {
        return std::unexpected(withReason(renderSetUp, renderStream.error()));
    }

    Captured captured{{}, static_cast<int>(format->samplesPerSec)};
    // Two seconds of room, more than the time limit of the loop, so that appending rarely has to
    // reallocate.
    captured.mono.reserve(static_cast<std::size_t>(format->samplesPerSec) * 2);
    std::vector<float> samples;
    // Never fired, so the loop ends only through its own time checks or an error.
    const StopSignal never;
    const auto begin = clock.now();
    std::optional<CaptureClock::time_point> endAt;
    const auto ticker = clock.startTicker(kTick);
    while (ticker->next(never)) {
        // Capture is emptied first on every tick, also after the tone has ended, so that packets
        // do not pile up while the loop waits for the tail.
        if (auto drained = drain(**capture, layout, samples, captured.mono); !drained) {
            return std::unexpected(std::move(drained.error()));
        }
        const auto now = clock.now();
        if (!endAt) {
            const auto free = (*render)->freeFrames();
            if (!free) {
                return std::unexpected(withReason(renderFailed, free.error()));
            }
            // While frames remain, each tick tops up whatever the device has consumed. Afterwards
            // the loop waits until the whole buffer is free again, which shows that the last frame
            // has left it.
            if (!tone.done()) {
                if (auto written = (*render)->write(tone.next(*free)); !written) {
                    return std::unexpected(withReason(renderFailed, written.error()));
                }
            } else if (*free >= *capacity) {
                endAt = now + kTail;  // all played
            }
        }
        // The tail applies only once the buffer has run empty; the overall limit also covers a
        // device that never consumes it. Reaching the limit is not an error: what was captured is
        // still measured.
        if ((endAt && now >= *endAt) || now - begin >= kLimit) {
            break;
        }
    }
    // Picks up the packets that arrived after the last drain in the loop.
    if (auto drained = drain(**capture, layout, samples, captured.mono); !drained) {
        return std::unexpected(std::move(drained.error()));
    }
    return captured;
}

// |DFT|² of the samples at one frequency (Goertzel).
double powerAt(std::span<const double> samples, double hz, int rate) {
    // The frequency need not fall on a whole DFT bin, which lets measureTone probe a grid finer
    // than the block's own resolution.
    const double omega = 2 * std::numbers::pi * hz / rate;
    const double coeff = 2 * std::cos(omega);
    double s1 = 0;
    double s2 = 0;
    for (const double x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push a power near zero slightly below it, which would have no logarithm.
    return std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2);
}

double toDb(double power) {
    return power > 0 ? std::max(kNoLevelDb, 10 * std::log10(power)) : kNoLevelDb;
}

}  // namespace

// Cuts the recording into half-overlapping windowed blocks and judges each on its own: a clear
// peak near the expected frequency, loud enough and well above its surroundings. The tone counts
// as heard when enough blocks pass, so a brief click or chirp is not sufficient.
ToneMeasurement measureTone(std::span<const float> mono, int sampleRate, double expectedHz) {
    ToneMeasurement result;
    // The whole floor band must lie between 0 Hz and half the sample rate. At 8000 Hz, for
    // instance, only tones above 400 and below 3600 Hz can be measured; others return the default
    // result.
    if (sampleRate <= 0 || expectedHz <= kFloorBandHz ||
        expectedHz + kFloorBandHz >= sampleRate / 2.0) {
        return result;
    }
    const auto block = static_cast<std::size_t>(std::lround(kBlockSeconds * sampleRate));
    const std::size_t hop = block / 2;
    if (block < 16 || mono.size() < block) {
        return result;
    }
    std::vector<double> window(block);
    double windowSum = 0;
    for (std::size_t i = 0; i < block; ++i) {
        // A Hann window, zero at both ends, keeps a strong tone from leaking into the floor band
        // and raising the floor it is compared with.
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                         static_cast<double>(block - 1));
        windowSum += window[i];
    }
    // A sine of amplitude A gives |X| = A·windowSum/2 at its frequency; its RMS is A/√2.
    const auto levelDb = [&](double power) { return toDb(power * 2 / (windowSum * windowSum)); };

    const double binHz = static_cast<double>(sampleRate) / static_cast<double>(block);
    // At 48000 Hz a bin is about 11.8 Hz wide and the peak grid steps by about 2.9 Hz, close
    // enough for the parabola below to refine. The floor needs no such detail and is sampled once
    // per bin.
    const double peakStep = binHz / 4;
    std::vector<double> peakGrid;
    for (double hz = expectedHz - kPeakSearchHz; hz <= expectedHz + kPeakSearchHz; hz += peakStep) {
        peakGrid.push_back(hz);
    }
    std::vector<double> floorGrid;
    for (double hz = expectedHz - kFloorBandHz; hz <= expectedHz + kFloorBandHz; hz += binHz) {
        if (std::abs(hz - expectedHz) > kFloorGapHz) {
            floorGrid.push_back(hz);
        }
    }

    std::vector<double> windowed(block);
    std::vector<double> peakPower(peakGrid.size());
    std::vector<double> floorPower(floorGrid.size());
    int blocksHeard = 0;
    double hzSum = 0;
    double bestHeardDb = kNoLevelDb;
    double bestExpectedDb = kNoLevelDb;
    // A remainder shorter than a block at the end is not analysed.
    for (std::size_t start = 0; start + block <= mono.size(); start += hop) {
        for (std::size_t i = 0; i < block; ++i) {
            windowed[i] = static_cast<double>(mono[start + i]) * window[i];
        }
        // Tracked for every block, including those rejected below, so that a tone that was not
        // heard still gets a level to report.
        bestExpectedDb =
            std::max(bestExpectedDb, levelDb(powerAt(windowed, expectedHz, sampleRate)));
        for (std::size_t k = 0; k < peakGrid.size(); ++k) {
            peakPower[k] = powerAt(windowed, peakGrid[k], sampleRate);
        }
        const auto top =
            static_cast<std::size_t>(std::ranges::max_element(peakPower) - peakPower.begin());
        // At the edge of the search it is the slope of something else, not a peak.
        if (top == 0 || top + 1 == peakGrid.size() || peakPower[top] <= 0) {
            continue;
        }
        // The peak between grid points, from the parabola through the three around it (in dB).
        const double a = toDb(peakPower[top - 1]);
        const double b = toDb(peakPower[top]);
        const double c = toDb(peakPower[top + 1]);
        // Negative around a true maximum. With a = -3, b = 0 and c = -1 the curve is -4 and the
        // offset 0.25, so the peak lies a quarter step towards the louder neighbour. A flat or
        // upward curve keeps the grid point.
        const double curve = a - 2 * b + c;
        const double offset = curve < 0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
        const double hz = peakGrid[top] + offset * peakStep;
        // Measured again at the refined frequency; the maximum keeps the grid value if the
        // estimate landed on a weaker spot.
        const double power = std::max(peakPower[top], powerAt(windowed, hz, sampleRate));

        for (std::size_t k = 0; k < floorGrid.size(); ++k) {
            floorPower[k] = powerAt(windowed, floorGrid[k], sampleRate);
        }
        // The median ignores a few strong tones nearby that would lift an average. nth_element
        // reorders floorPower, which does no harm because each block fills it anew.
        const auto middle = floorPower.begin() + static_cast<std::ptrdiff_t>(floorPower.size() / 2);
        std::ranges::nth_element(floorPower, middle);
        // Both powers come from the same windowed block, so the window's scale cancels and no
        // level conversion is needed.
        const double aboveFloorDb = toDb(power) - toDb(*middle);

        const double db = levelDb(power);
        if (std::abs(hz - expectedHz) <= kPeakToleranceHz && db >= kMinLevelDb &&
            aboveFloorDb >= kMinAboveFloorDb) {
            ++blocksHeard;
            hzSum += hz;
            bestHeardDb = std::max(bestHeardDb, db);
        }
    }
    // Each passing block counts for one hop, not its full length, because blocks overlap. At 48000
    // Hz six blocks give 0.255 s and are enough, while five give 0.2125 s and are not.
    result.heardSeconds = static_cast<double>(blocksHeard) * static_cast<double>(hop) / sampleRate;
    result.heard = result.heardSeconds >= kMinHeardSeconds;
    if (result.heard) {
        // blocksHeard cannot be zero here, since the minimum time is above zero. The frequency is
        // the mean over the passing blocks, the level that of the loudest one.
        result.measuredHz = hzSum / blocksHeard;
        result.levelDbfs = bestHeardDb;
    } else {
        result.levelDbfs = bestExpectedDb;
    }
    return result;
}

ToneCheckResult checkLoopbackTone(AudioPort& port, const std::string& deviceId,
                                  const std::shared_ptr<CaptureClock>& clock) {
    ToneCheckResult result;
    result.expectedHz = kToneCheckHz;
    // Declared before the enumerator and the device so that it outlives both.
    const auto apartment = port.enterApartment();
    auto enumerator = port.createEnumerator();
    if (!enumerator) {
        result.error = withReason("オーディオ初期化失敗: ", enumerator.error());
        return result;
    }
    auto device = openOutputDevice(**enumerator, deviceId);
    if (!device) {
        result.error = std::move(device.error());
        return result;
    }
    // Read before playing, so that a failure during playback still names the device.
    result.deviceName = deviceName(**device);
    const auto captured = playAndCapture(**device, *clock);
    if (!captured) {
        result.error = captured.error();
        return result;
    }
    // The rate must be that of the capture format, which is read separately from the one the tone
    // was generated in.
    const ToneMeasurement measured = measureTone(captured->mono, captured->rate, kToneCheckHz);
    result.heard = measured.heard;
    result.measuredHz = measured.measuredHz;
    result.levelDbfs = measured.levelDbfs;
    return result;
}

}  // namespace quorvane
