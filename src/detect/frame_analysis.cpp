#include <algorithm>
#include <cmath>

#include "detect/detector.hpp"
#include "detect/tone_purity.hpp"

namespace quorvane::detect {

int Detector::hzToBin(double hz) const {
    // std::round takes halves away from zero; NaN falls to the lowest bin.
    double bin = std::round(hz * fftN_ / rate_);
    if (!(bin >= 1.0)) {
        bin = 1.0;
    }
    const double top = fftN_ / 2 - 1;
    if (bin > top) {
        bin = top;
    }
    return static_cast<int>(bin);
}

namespace {

// Under the standard rules a frame that is not a tone is voice only when it stands this far
// above the floor of the line; stationary hiss varies by less than 2 dB from frame to frame.
constexpr double kVoiceAboveFloorDb = 6.0;
// No line is this quiet: such frames are the zeros that stand in for audio before the call's
// own sound starts, and they would hold the floor down through the first gap of the ringing.
constexpr double kDigitalSilenceDb = -100.0;
// On a quiet line a frame this far above the floor is sound even below the silence threshold:
// an announcement played 15 dB quieter than usual loses half its syllables to a fixed -50 dBFS,
// while the line's own ripple stays within a few dB of its floor.
constexpr double kHeardAboveFloorDb = 15.0;

}  // namespace

FrameKind Detector::classify(double level, double ratio, int peak) {
    if (usesV12Rules(cfg_)) {
        if (level < cfg_.SilenceDB) {
            return FrameKind::Silence;
        }
        return ratio >= cfg_.TonalRatio ? FrameKind::Tone : FrameKind::Voice;
    }
    if (level >= kDigitalSilenceDb) {
        floor_.push(level);
    }
    const double floor = floor_.floor();
    const double heard = std::isfinite(floor) ? std::min(cfg_.SilenceDB, floor + kHeardAboveFloorDb)
                                              : cfg_.SilenceDB;
    if (level < heard) {
        return FrameKind::Silence;
    }
    if (ratio >= cfg_.TonalRatio && singlePeak(spectrum(), peak - sumLo_)) {
        return FrameKind::Tone;
    }
    return level < floor + kVoiceAboveFloorDb ? FrameKind::Silence : FrameKind::Voice;
}

void Detector::processFrame(std::span<const float> frame) {
    double sumSquares = 0.0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const double sample = frame[i];
        re_[i] = sample * window_[i];
        im_[i] = 0.0;
        sumSquares += sample * sample;
    }
    std::fill(re_.begin() + static_cast<std::ptrdiff_t>(frame.size()), re_.end(), 0.0);
    std::fill(im_.begin() + static_cast<std::ptrdiff_t>(frame.size()), im_.end(), 0.0);

    const double rms = std::sqrt(sumSquares / static_cast<double>(frame.size()));
    const double level = 20.0 * std::log10(1e-12 + rms);

    fft_.forward(re_, im_);
    const auto power = [this](int k) {
        const auto i = static_cast<std::size_t>(k);
        return re_[i] * re_[i] + im_[i] * im_[i];
    };

    int peak = loBin_;
    double best = 0.0;
    double total = 0.0;
    for (int k = sumLo_; k <= sumHi_; ++k) {
        const double p = power(k);
        spectrum_[static_cast<std::size_t>(k - sumLo_)] = p;
        total += p;
        if (k >= loBin_ && k <= hiBin_ && p > best) {
            peak = k;
            best = p;
        }
    }

    double ratio = 0.0;
    if (total > 0.0) {
        // At rates so low that the spectrum has a single usable bin, the peak may be bin 0;
        // a neighbour outside the spectrum adds nothing.
        double around = power(peak) + power(peak + 1);
        if (peak > 0) {
            around += power(peak - 1);
        }
        ratio = around / total;
    }

    Bands bands{};
    for (std::size_t j = 0; j < kBandCount; ++j) {
        const int from = bandIdx_[j];
        const int to = std::max(bandIdx_[j], bandIdx_[j + 1] - 1);
        double energy = 0.0;
        for (int k = from; k <= to; ++k) {
            energy += power(k);
        }
        bands[j] = static_cast<float>(std::log10(energy + 1e-9));
    }

    const FrameKind kind = classify(level, ratio, peak);
    const SpectralSteadiness::Likeness steadiness =
        usesV12Rules(cfg_)
            ? SpectralSteadiness::Likeness{}
            : steadiness_.push(spectrum().subspan(static_cast<std::size_t>(steadyFrom_)));
    const double harmonics =
        usesV12Rules(cfg_) ? 0.0 : harmonics_.push(lowBand_.push(frame)).partials;
    const double periodicity = usesV12Rules(cfg_) ? 0.0 : lowBand_.periodicity();
    if (kind != FrameKind::Silence) {
        ++activeFrames_;
    }

    if (kind == FrameKind::Silence && level >= kDigitalSilenceDb && !usesV12Rules(cfg_)) {
        noise_.push(bands);
    }
    hist_.push(bands, kind == FrameKind::Voice);
    trackTone(kind, peak);
    trackVoice(kind, level, harmonics, periodicity);

    std::string_view label = kindLabel(kind);
    if (kind == FrameKind::Voice && soundKind_ != SoundKind::Speech) {
        label = soundKind_ == SoundKind::Music ? kMusicLabel : kChimeLabel;
    }
    lastFrame_ = FrameInfo{.levelDB = level,
                           .peakBin = peak,
                           .tonalRatio = ratio,
                           .kind = kind,
                           .steadiness = steadiness,
                           .harmonics = harmonics,
                           .periodicity = periodicity,
                           .label = label};
    last_.LevelDB = level;
    last_.PeakHz = static_cast<double>(peak) * rate_ / fftN_;
    last_.Kind = label;
    ++frameNo_;
}

}  // namespace quorvane::detect
