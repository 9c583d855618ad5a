#include "detect/detector.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::detect {
namespace {

// Below 100 Hz a frame would hold fewer than two samples (the Hann window divides by
// frameLen − 1). Such a rate never comes from a real device, so a smaller or negative rate is
// analysed as 100 Hz rather than refused; config() still reports what was given.
constexpr int kMinSampleRate = 100;
constexpr double kFirstBandHz = 200.0;
constexpr double kBandSpan = 20.0;  // the top band edge is 20 × the first: 4 kHz
constexpr double kTotalLowHz = 150.0;
constexpr double kTotalHighHz = 3800.0;
// Steadiness is judged above the first formant: there a voice's harmonics move several bins with
// a small change of pitch, while an instrument's partials stay put.
constexpr double kSteadyLowHz = 800.0;

}  // namespace

std::string_view kindLabel(FrameKind kind) {
    switch (kind) {
        case FrameKind::Silence:
            return "無音";
        case FrameKind::Tone:
            return "トーン";
        case FrameKind::Voice:
            return "音声";
    }
    return "";
}

Detector::Detector(const Config& cfg)
    : cfg_(cfg), rate_(std::max(cfg.SampleRate, kMinSampleRate)), lowBand_(rate_) {
    frameLen_ = static_cast<int>(static_cast<std::int64_t>(rate_) * kFrameMs / 1000);
    fftN_ = 1;
    while (fftN_ < frameLen_) {
        fftN_ *= 2;
    }
    window_.resize(static_cast<std::size_t>(frameLen_));
    for (int i = 0; i < frameLen_; ++i) {
        window_[static_cast<std::size_t>(i)] =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (frameLen_ - 1));
    }
    fft_ = FftPlan(static_cast<std::size_t>(fftN_));
    re_.assign(static_cast<std::size_t>(fftN_), 0.0);
    im_.assign(static_cast<std::size_t>(fftN_), 0.0);
    for (std::size_t i = 0; i < bandIdx_.size(); ++i) {
        bandIdx_[i] =
            hzToBin(kFirstBandHz * std::pow(kBandSpan, static_cast<double>(i) / kBandCount));
    }
    loBin_ = hzToBin(cfg_.ToneMinHz);
    hiBin_ = hzToBin(cfg_.ToneMaxHz);
    sumLo_ = hzToBin(kTotalLowHz);
    sumHi_ = hzToBin(kTotalHighHz);
    spectrum_.assign(static_cast<std::size_t>(std::max(0, sumHi_ - sumLo_ + 1)), 0.0);
    steadyFrom_ = std::clamp(hzToBin(kSteadyLowHz) - sumLo_, 0, static_cast<int>(spectrum_.size()));
    steadiness_ = SpectralSteadiness(spectrum_.size() - static_cast<std::size_t>(steadyFrom_));
    pending_.reserve(2 * static_cast<std::size_t>(frameLen_));
    segs_.reserve(kMaxSegments + 1);
}

void Detector::Reset() {
    *this = Detector(cfg_);
}

void Detector::Push(std::span<const float> samples) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    const auto len = static_cast<std::size_t>(frameLen_);
    std::size_t done = 0;
    while (pending_.size() - done >= len) {
        processFrame(std::span<const float>(pending_).subspan(done, len));
        done += len;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));

    // One large push must not pin a large buffer for the rest of the call.
    if (pending_.capacity() > 8 * len) {
        std::vector<float> fresh;
        fresh.reserve(2 * len);
        fresh.assign(pending_.begin(), pending_.end());
        pending_.swap(fresh);
    }
}

std::int64_t Detector::matchWindow() const {
    return wholeFrames(cfg_.FPWindowSec);
}

}  // namespace quorvane::detect
