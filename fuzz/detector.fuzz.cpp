// The detector fed any samples, NaN and infinities included, in pushes of any size, with the four
// thresholds that come from the settings taken from the input. It must not crash or hang, and a
// bad stretch must not spoil what follows: after 16 s of a clean tone (more than the 15 s of band
// history) every published figure is finite again and the tone is seen as a tone.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "detect/detector.hpp"
#include "fuzz_check.hpp"

namespace {

using quorvane::detect::Detector;

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T value() {
        T v{};
        const std::size_t n = std::min(sizeof v, size_ - std::min(at_, size_));
        std::memcpy(&v, data_ + at_, n);
        at_ += sizeof v;
        return v;
    }
    // Mostly plain numbers, sometimes the values that break arithmetic.
    float sample() {
        switch (byte() % 16) {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return std::numeric_limits<float>::infinity();
            case 2:
                return -std::numeric_limits<float>::infinity();
            case 3:
                return std::numeric_limits<float>::max();
            case 4:
                return std::numeric_limits<float>::denorm_min();
            case 5:
                return value<float>();
            default:
                return static_cast<float>(static_cast<std::int8_t>(byte())) / 128.0f;
        }
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

bool finite(const quorvane::detect::Status& s) {
    return std::isfinite(s.LevelDB) && std::isfinite(s.PeakHz) && std::isfinite(s.VoiceSec) &&
           std::isfinite(s.LastToneOn) && std::isfinite(s.LastToneOff) &&
           std::isfinite(s.FPScore) && std::isfinite(s.ElapsedSec) && std::isfinite(s.ActiveSec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    // Mostly the cheapest real rate, so that a run costs little.
    static constexpr int kRates[] = {8000, 8000, 8000, 16000, 100, 1000, 44100, 48000};
    auto cfg = quorvane::detect::DefaultConfig();
    cfg.SampleRate = kRates[in.byte() % 8];
    const std::uint8_t tweak = in.byte();
    // The settings' four thresholds: as typed on the page, or anything a file can hold.
    if (tweak & 1)
        cfg.SilenceDB = in.value<double>();
    if (tweak & 2)
        cfg.TonalRatio = in.value<double>();
    if (tweak & 4)
        cfg.VoiceMinSec = in.value<double>();
    if (tweak & 8)
        cfg.FPThreshold = in.value<double>();
    const bool thresholdsSane = (tweak & 15) == 0;

    Detector detector(cfg);
    const std::vector<quorvane::detect::Fingerprint> fingerprints{
        {"案内", std::vector<std::vector<float>>(120, std::vector<float>(16, -3.0f))},
        {"混雑", [] {
             std::vector<std::vector<float>> frames;
             for (int i = 0; i < 100; ++i) {
                 std::vector<float> frame(16);
                 for (int b = 0; b < 16; ++b)
                     frame[static_cast<std::size_t>(b)] = float((i * 7 + b * 3) % 11) - 6;
                 frames.push_back(std::move(frame));
             }
             return frames;
         }()}};

    std::vector<float> chunk;
    bool sawNonFinite = false;
    while (!in.empty()) {
        const std::size_t n = in.byte() * 4u;
        chunk.clear();
        for (std::size_t i = 0; i < n && !in.empty(); ++i) {
            chunk.push_back(in.sample());
            sawNonFinite = sawNonFinite || !std::isfinite(chunk.back());
        }
        detector.Push(chunk);
        FUZZ_CHECK(detector.pendingSamples() < static_cast<std::size_t>(detector.frameLen()));
        const std::uint8_t op = in.byte();
        if (op % 4 == 0) {
            (void)detector.Decide(op & 16, op & 32, fingerprints, 30.0);
        } else if (op % 4 == 1) {
            (void)detector.Capture("fuzz", 12);
            (void)detector.snapshot().Capture("fuzz", 12);
        } else if (op == 255) {
            detector.Reset();
        }
        (void)quorvane::detect::toJson(detector.status()).dump();
    }

    // The recovery below costs as much as a thousand ordinary inputs: it runs for one input in
    // eight, chosen by a bit pattern the fuzzer can set, and mostly for those with bad samples.
    const bool checkRecovery =
        size > 1 && (data[1] & 0x70) == 0x70 && (sawNonFinite || (data[0] & 0x80));
    if (!checkRecovery) {
        return 0;
    }

    // 16 s of a 421.875 Hz tone (one FFT bin at 48 kHz; near one elsewhere) at −20 dBFS.
    const int rate = detector.frameLen() * 50;
    std::vector<float> tone(static_cast<std::size_t>(detector.frameLen()));
    std::int64_t t = 0;
    for (int frame = 0; frame < 800; ++frame) {
        for (auto& s : tone) {
            s = 0.1f *
                static_cast<float>(std::sin(2 * std::numbers::pi * 421.875 * double(t++) / rate));
        }
        detector.Push(tone);
    }
    (void)detector.Decide(true, true, fingerprints, 30.0);
    const auto status = detector.status();
    FUZZ_CHECK(std::isfinite(detector.lastFrame().levelDB));
    FUZZ_CHECK(std::isfinite(detector.lastFrame().tonalRatio));
    for (const auto& band : detector.history().bands().last(1)) {
        for (const float v : band) {
            FUZZ_CHECK(std::isfinite(v));
        }
    }
    FUZZ_CHECK(finite(status));
    if (thresholdsSane && cfg.SampleRate >= 8000) {
        FUZZ_CHECK(detector.lastFrame().kind == quorvane::detect::FrameKind::Tone);
        FUZZ_CHECK(status.LongTone);
    }
    return 0;
}
