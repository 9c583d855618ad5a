/*
 * Tests how the detector cuts samples into frames and what it derives from each one: level, peak,
 * kind and band energies, as well as the history it keeps. Audio goes in through Push, directly or
 * by way of a feeder that makes tones, noise and silence. Samples collect until a frame is full,
 * then the frame is analysed and added to the history. Expected values are mostly worked out for
 * 48 kHz, where a frame is 960 samples (20 ms) and a bin is 46.875 Hz wide. Other rates check the
 * geometry and the lower limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "detect/detector.hpp"
#include "unit/detect/synth_audio.hpp"
#include "unit/detect/v12_config.hpp"

namespace quorvane::detect {
namespace {

using testing::v12Config;

using testing::Feeder;

Config atRate(int rate) {
    Config cfg = v12Config();
    cfg.SampleRate = rate;
    return cfg;
}

TEST(DefaultConfig, HoldsTheTunedThresholds) {
    // The values are compared exactly, so a retuned default has to be changed here as well.
    const Config c = DefaultConfig();
    EXPECT_EQ(c.SampleRate, 48000);
    EXPECT_EQ(c.SilenceDB, -50.0);
    EXPECT_EQ(c.TonalRatio, 0.55);
    EXPECT_EQ(c.ToneMinHz, 250.0);
    EXPECT_EQ(c.ToneMaxHz, 2000.0);
    EXPECT_EQ(c.BusyOnMin, 0.25);
    EXPECT_EQ(c.BusyOnMax, 0.75);
    EXPECT_EQ(c.BusyOffMin, 0.25);
    EXPECT_EQ(c.BusyOffMax, 0.8);
    EXPECT_EQ(c.RingOnMin, 0.8);
    EXPECT_EQ(c.RingOnMax, 2.2);
    EXPECT_EQ(c.LongToneSec, 4.0);
    EXPECT_EQ(c.VoiceMinSec, 1.0);
    EXPECT_EQ(c.VoiceGapSec, 0.45);
    EXPECT_EQ(c.FPThreshold, 0.8);
    EXPECT_EQ(c.FPWindowSec, 1.5);
    EXPECT_EQ(c.Rules, RulesStandard);
}

TEST(DetectorGeometry, ConstructionKeepsConfigAndFillsNoDefaults) {
    Config cfg{};
    cfg.SampleRate = 48000;
    const Detector d(cfg);
    EXPECT_EQ(d.config(), cfg);
    // A zero stays a zero: the constructor does not put the default of −50 in its place, so
    // callers who want the defaults must start from DefaultConfig().
    EXPECT_EQ(d.config().SilenceDB, 0.0);
}

struct GeometryCase {
    int rate;
    int frameLen;
    int fftN;
    // Seventeen edges bound sixteen bands: band j runs from edge j up to, but not including, edge
    // j + 1.
    std::array<int, 17> bandIdx;
};

class DetectorGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(DetectorGeometry, FrameLengthFftSizeAndBandEdges) {
    const GeometryCase& c = GetParam();
    const Detector d(atRate(c.rate));
    EXPECT_EQ(d.frameLen(), c.frameLen);
    EXPECT_EQ(d.fftN(), c.fftN);
    EXPECT_EQ(d.bandIdx(), c.bandIdx);
}

// A frame lasts 20 ms, so 44100 Hz gives 882 samples, and the transform is the next power of two
// that holds the frame: 1024 for 882 or 960, 512 for 320.
INSTANTIATE_TEST_SUITE_P(
    Rates, DetectorGeometry,
    ::testing::Values(
        GeometryCase{
            48000, 960, 1024, {4, 5, 6, 7, 9, 11, 13, 16, 19, 23, 28, 33, 40, 49, 59, 71, 85}},
        GeometryCase{
            44100, 882, 1024, {5, 6, 7, 8, 10, 12, 14, 17, 21, 25, 30, 36, 44, 53, 64, 77, 93}},
        // 16 kHz: 320 samples in a 512-point transform.
        GeometryCase{
            16000, 320, 512, {6, 8, 9, 11, 14, 16, 20, 24, 29, 35, 42, 50, 61, 73, 88, 106, 128}}),
    [](const auto& info) { return std::to_string(info.param.rate); });

TEST(HzToBin, RoundsHalvesAwayFromZeroAndStaysInsideTheSpectrum) {
    const Detector d(atRate(48000));  // 46.875 Hz per bin
    // 250 / 46.875 = 5.33 gives 5, and 2000 / 46.875 = 42.67 gives 43. These two bins bound the
    // peak search in the tests below.
    EXPECT_EQ(d.hzToBin(250.0), 5);
    EXPECT_EQ(d.hzToBin(2000.0), 43);
    EXPECT_EQ(d.hzToBin(150.0), 3);
    EXPECT_EQ(d.hzToBin(3800.0), 81);
    EXPECT_EQ(d.hzToBin(8.5 * 46.875), 9);   // a half goes up, not to the even 8
    EXPECT_EQ(d.hzToBin(9.5 * 46.875), 10);  // and up again, not to the even 10 by chance
    EXPECT_EQ(d.hzToBin(9.49 * 46.875), 9);
    // Results are held between 1 and 511, so bin 0, the constant part of the signal, is not
    // returned at this rate. Negative input and NaN end at the lower limit, huge input at the
    // upper one.
    EXPECT_EQ(d.hzToBin(0.0), 1);
    EXPECT_EQ(d.hzToBin(-300.0), 1);
    EXPECT_EQ(d.hzToBin(24000.0), 511);
    EXPECT_EQ(d.hzToBin(1e12), 511);
    EXPECT_EQ(d.hzToBin(std::nan("")), 1);
}

TEST(FrameAnalysis, AllZeroFrameIsSilenceWithFloorValues) {
    Detector d(v12Config());
    Feeder(d).silence(1);
    EXPECT_EQ(d.frameNo(), 1);
    EXPECT_EQ(d.activeFrames(), 0);
    EXPECT_EQ(d.lastFrame().kind, FrameKind::Silence);
    const Status st = d.status();
    EXPECT_DOUBLE_EQ(st.LevelDB, -240.0);
    EXPECT_EQ(st.Kind, "無音");
    // Silence has no peak, so the lowest bin searched is reported: 5 × 46.875 = 234.375.
    EXPECT_DOUBLE_EQ(st.PeakHz, 234.375);  // the ToneMinHz bin, 5
    ASSERT_EQ(d.history().size(), 1u);
    EXPECT_FALSE(d.history().voice(0));
    // A band's value is log10(energy + 1e-9), so zero energy gives exactly −9 instead of minus
    // infinity.
    for (float v : d.history().bands()[0]) {
        EXPECT_FLOAT_EQ(v, -9.0f);
    }
    // Elapsed time counts the silent 20 ms frame; active time does not.
    EXPECT_DOUBLE_EQ(st.ElapsedSec, 0.02);
    EXPECT_DOUBLE_EQ(st.ActiveSec, 0.0);
}

TEST(FrameAnalysis, SineOnABinIsToneAtThatFrequency) {
    Detector d(v12Config());
    Feeder(d).tone(1, 9, -20.0);
    EXPECT_EQ(d.lastFrame().kind, FrameKind::Tone);
    EXPECT_GE(d.lastFrame().tonalRatio, 0.55);
    const Status st = d.status();
    EXPECT_EQ(st.Kind, "トーン");
    // 9 × 46.875 = 421.875: the peak is reported as the frequency of its bin.
    EXPECT_DOUBLE_EQ(st.PeakHz, 421.875);
    EXPECT_NEAR(st.LevelDB, -20.0, 0.1);
    EXPECT_EQ(d.activeFrames(), 1);
    EXPECT_FALSE(d.history().voice(0));
}

TEST(FrameAnalysis, WhiteNoiseIsVoice) {
    Detector d(v12Config());
    Feeder(d).noise(1, -20.0);
    EXPECT_EQ(d.lastFrame().kind, FrameKind::Voice);
    EXPECT_LT(d.lastFrame().tonalRatio, 0.55);
    EXPECT_EQ(d.status().Kind, "音声");
    // Noise varies in level from frame to frame, hence a wider tolerance than the 0.1 dB given to
    // the sine.
    EXPECT_NEAR(d.status().LevelDB, -20.0, 0.3);
    EXPECT_EQ(d.activeFrames(), 1);
    EXPECT_TRUE(d.history().voice(0));
}

TEST(FrameAnalysis, LevelJustBelowSilenceThresholdIsSilence) {
    Config cfg = v12Config();
    cfg.SilenceDB = -30.0;
    Detector d(cfg);
    Feeder feed(d);
    // Half a decibel on either side of the −30 limit; the louder frame alone counts as active.
    feed.noise(1, -30.5);
    EXPECT_EQ(d.lastFrame().kind, FrameKind::Silence);
    feed.noise(1, -29.5);
    EXPECT_EQ(d.lastFrame().kind, FrameKind::Voice);
    EXPECT_EQ(d.activeFrames(), 1);
}

TEST(FrameAnalysis, TonalRatioThresholdSplitsToneFromVoice) {
    // The same sine is a tone under a lenient threshold and voice under an impossible one.
    Config strict = v12Config();
    // The ratio is a share of the total energy and cannot exceed 1, so no frame can reach this
    // limit.
    strict.TonalRatio = 1.01;
    Detector lenient(v12Config());
    Detector impossible(strict);
    Feeder(lenient).tone(1, 20);
    Feeder(impossible).tone(1, 20);
    EXPECT_EQ(lenient.lastFrame().kind, FrameKind::Tone);
    EXPECT_EQ(impossible.lastFrame().kind, FrameKind::Voice);
}

TEST(FrameAnalysis, PeakSearchIsLimitedToTheToneRange) {
    // 3 kHz (bin 64) lies above ToneMaxHz: the peak is taken from 250…2000 Hz only, and the
    // 3 kHz energy still counts in the total, so the frame is not tonal.
    Detector d(v12Config());
    Feeder(d).tone(1, 64);
    // 5 and 43 are the bins of 250 and 2000 Hz.
    EXPECT_GE(d.lastFrame().peakBin, 5);
    EXPECT_LE(d.lastFrame().peakBin, 43);
    EXPECT_EQ(d.lastFrame().kind, FrameKind::Voice);
}

// Power spectrum of one frame computed the slow way: Hann window, zero padding, plain DFT.
std::vector<double> slowPower(const std::vector<float>& frame, int fftN, int maxBin) {
    const auto len = frame.size();
    std::vector<double> power(static_cast<std::size_t>(maxBin) + 1);
    for (int k = 0; k <= maxBin; ++k) {
        std::complex<double> sum;
        // Stops at the frame's length: the zeros that pad it to the transform size add nothing to
        // the sum.
        for (std::size_t m = 0; m < len; ++m) {
            const double w =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / (len - 1));
            // Taking k · m modulo the transform size in whole numbers keeps the angle within one
            // turn without changing it, which avoids rounding loss at large products. With k = 85
            // and m = 959, 81515 becomes 619.
            const double angle = -2.0 * std::numbers::pi *
                                 static_cast<double>((static_cast<std::size_t>(k) * m) % fftN) /
                                 fftN;
            sum += frame[m] * w * std::polar(1.0, angle);
        }
        power[static_cast<std::size_t>(k)] = std::norm(sum);
    }
    return power;
}

class BandEnergies : public ::testing::TestWithParam<int> {};

TEST_P(BandEnergies, MatchSlowlyComputedSpectrumOverBandEdges) {
    Detector d(atRate(GetParam()));
    std::vector<float> frame(static_cast<std::size_t>(d.frameLen()));
    testing::NoiseSource noise(7);
    for (float& s : frame) {
        s = static_cast<float>(0.2 * noise.next());
    }
    d.Push(frame);

    const auto& edges = d.bandIdx();
    // The last edge is one past the top band, so this computes one bin more than the sums below
    // need and keeps every index in range.
    const auto power = slowPower(frame, d.fftN(), edges.back());
    const Bands& bands = d.history().bands()[0];
    for (std::size_t j = 0; j < kBandCount; ++j) {
        double energy = 0.0;
        // Edge j + 1 is left out because it belongs to the next band; the max() keeps one bin in a
        // band whose two edges coincide. At 48 kHz band 3 has edges 7 and 9 and sums bins 7 and 8.
        for (int k = edges[j]; k <= std::max(edges[j], edges[j + 1] - 1); ++k) {
            energy += power[static_cast<std::size_t>(k)];
        }
        EXPECT_NEAR(bands[j], std::log10(energy + 1e-9), 1e-5) << "band " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, BandEnergies, ::testing::Values(48000, 44100));

TEST(BandEnergies, ASineLandsInTheBandHoldingItsBin) {
    // Bins 4, 5 and 6 are one-bin bands at 48 kHz; 71…84 is the top band, 85 belongs to none.
    struct Case {
        int bin;
        std::size_t band;
    };
    // Several pairs sit on both sides of an edge: bin 22 is the last of band 8 and 23 the first of
    // band 9, and bins 48 and 49 part bands 12 and 13 in the same way.
    for (const Case c : {Case{4, 0}, Case{5, 1}, Case{6, 2}, Case{8, 3}, Case{9, 4}, Case{22, 8},
                         Case{23, 9}, Case{48, 12}, Case{49, 13}, Case{71, 15}, Case{84, 15}}) {
        Detector d(v12Config());
        Feeder(d).tone(1, c.bin);
        const Bands& b = d.history().bands()[0];
        const auto loudest = static_cast<std::size_t>(std::ranges::max_element(b) - b.begin());
        EXPECT_EQ(loudest, c.band) << "bin " << c.bin;
    }
}

TEST(SampleIntake, SamplesWaitUntilAFrameIsComplete) {
    Detector d(v12Config());
    // One sample short of a frame, so nothing is analysed and the status keeps its initial value.
    std::vector<float> samples(959, 0.0f);
    d.Push(samples);
    EXPECT_EQ(d.frameNo(), 0);
    EXPECT_EQ(d.pendingSamples(), 959u);
    EXPECT_EQ(d.status(), Status{});
    d.Push(std::vector<float>(1, 0.0f));
    EXPECT_EQ(d.frameNo(), 1);
    EXPECT_EQ(d.pendingSamples(), 0u);
}

TEST(SampleIntake, TwoAndAHalfFramesMakeTwoFramesAndHalfPending) {
    Detector d(v12Config());
    // 2400 = 2 × 960 + 480.
    d.Push(std::vector<float>(2400, 0.0f));
    EXPECT_EQ(d.frameNo(), 2);
    EXPECT_EQ(d.pendingSamples(), 480u);
    d.Push({});
    EXPECT_EQ(d.frameNo(), 2);
}

TEST(SampleIntake, ChunkingDoesNotChangeTheFrames) {
    // Frames neither overlap nor skip a sample whatever the packet sizes: odd-sized pushes,
    // one push of many frames, and single samples give the same history as frame-sized pushes.
    testing::NoiseSource noise(3);
    std::vector<float> audio(30 * 960 + 123);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        // Noise whose loudness changes per frame, so a shifted frame boundary shows.
        audio[i] = static_cast<float>(noise.next() * (0.01 + 0.02 * static_cast<double>(i % 7)) *
                                      static_cast<double>((i / 960) % 3));
    }
    Detector whole(v12Config());
    // Pushes whole frames alone, so the 123 samples left at the end never reach this detector.
    for (std::size_t at = 0; at + 960 <= audio.size(); at += 960) {
        whole.Push(std::span(audio).subspan(at, 960));
    }
    Detector chunked(v12Config());
    // The sizes are used in turn until the audio runs out: some are far smaller than a frame, and
    // 5000 completes several frames in one push. The last chunk is cut to what remains.
    const std::array<std::size_t, 5> sizes{1, 441, 7, 5000, 1919};
    std::size_t at = 0;
    for (std::size_t i = 0; at < audio.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], audio.size() - at);
        chunked.Push(std::span(audio).subspan(at, n));
        at += n;
    }
    EXPECT_EQ(chunked.frameNo(), 30);
    EXPECT_EQ(chunked.pendingSamples(), 123u);
    const auto a = whole.history().bands();
    const auto b = chunked.history().bands();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::ranges::equal(a, b));
    // Equal although one detector holds 123 waiting samples and the other none: samples short of a
    // frame do not affect the status.
    EXPECT_EQ(whole.status(), chunked.status());
}

TEST(History, KeepsTheNewest750FramesInOrder) {
    Detector d(v12Config());
    Feeder feed(d);
    feed.noise(1);  // frame 0, a voice frame, soon to be the oldest
    feed.silence(748);
    feed.tone(1, 9);  // frame 749
    // 1 + 748 + 1 frames fill the history exactly, so the first is still there; 750 frames of 20
    // ms make 15 s.
    ASSERT_EQ(d.history().size(), 750u);
    EXPECT_TRUE(d.history().voice(0));
    // Band 4 holds bin 9, the tone's bin. A limit of −8 tells a frame with sound from a silent one
    // at −9.
    EXPECT_GT(d.history().bands()[0][4], -8.0f);
    EXPECT_GT(d.history().bands()[749][4], -8.0f);

    feed.silence(1);  // frame 750 pushes frame 0 out
    ASSERT_EQ(d.history().size(), 750u);
    EXPECT_EQ(d.history().voiceFlags(), std::vector<bool>(750, false));
    EXPECT_FLOAT_EQ(d.history().bands()[0][4], -9.0f);
    EXPECT_GT(d.history().bands()[748][4], -8.0f);  // the tone frame moved down by one
    EXPECT_FLOAT_EQ(d.history().bands()[749][4], -9.0f);

    // Many turns of the ring later the newest frame is still last.
    feed.silence(2000);
    feed.noise(1);
    EXPECT_TRUE(d.history().voice(749));
    // The 2000 silent frames have replaced everything older, so the frame just pushed is the one
    // voice frame left.
    EXPECT_EQ(d.history().voiceInNewest(750), 1u);
}

TEST(Reset, StartsOverWithTheSameConfig) {
    Config cfg = v12Config();
    cfg.SilenceDB = -40.0;
    Detector d(cfg);
    Feeder feed(d);
    // Leaves something behind in each part that Reset must clear: frames, segments, active time
    // and, with the 100 samples below, an unfinished frame.
    feed.tone(60, 9);
    feed.silence(3);
    feed.noise(60);
    d.Push(std::vector<float>(100, 0.5f));
    // Guards the test itself: if the status were still at its initial value here, the check after
    // Reset would prove nothing.
    ASSERT_NE(d.status(), Status{});

    d.Reset();
    EXPECT_EQ(d.config(), cfg);
    EXPECT_EQ(d.status(), Status{});
    EXPECT_EQ(d.frameNo(), 0);
    EXPECT_EQ(d.activeFrames(), 0);
    EXPECT_EQ(d.pendingSamples(), 0u);
    EXPECT_EQ(d.history().size(), 0u);
    EXPECT_TRUE(d.segments().empty());
    EXPECT_FALSE(d.currentSegment().has_value());
}

TEST(LowSampleRate, IsAnalysedAsTheLowestWorkableRate) {
    for (const int rate : {-8000, 0, 99}) {
        Detector d(atRate(rate));
        // The configuration still reports the rate it was given; the analysis alone uses the
        // raised one. At 100 Hz, 20 ms is two samples, so the three pushed below make one frame
        // and leave one waiting.
        EXPECT_EQ(d.config().SampleRate, rate);
        EXPECT_EQ(d.frameLen(), 2);
        d.Push(std::vector<float>{0.5f, -0.5f, 0.25f});
        EXPECT_EQ(d.frameNo(), 1);
        EXPECT_EQ(d.pendingSamples(), 1u);
    }
}

TEST(LowSampleRate, TinyFramesAreAnalysedWithoutReadingOutsideTheSpectrum) {
    // 100…149 Hz gives two-sample frames and a two-bin spectrum: every bin clamps to 0.
    for (const int rate : {100, 149, 150, 400}) {
        // Frames are 2, 2, 3 and 8 samples long at these rates, since 20 ms is rounded down to
        // whole samples: 149 × 0.02 = 2.98 gives 2.
        Detector d(atRate(rate));
        Feeder feed(d);
        feed.noise(40, -6.0);
        feed.tone(40, 1, -6.0);
        feed.silence(5);
        // 40 + 40 + 5 frames: even at these sizes each one is analysed and kept.
        EXPECT_EQ(d.frameNo(), 85) << rate;
        EXPECT_EQ(d.history().size(), 85u) << rate;
    }
}

TEST(StatusJson, WritesAllFifteenKeysInOrder) {
    Status s;
    s.Kind = "音声";
    s.VoiceBeforeRng = true;
    s.RingCount = 3;
    const auto j = toJson(s);
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"levelDb", "peakHz", "kind", "ringCount", "busy",
                                              "longTone", "voiceSec", "voiceDetected",
                                              "voiceBeforeRing", "lastToneOn", "lastToneOff",
                                              "fpName", "fpScore", "elapsedSec", "activeSec"}));
    // The key is spelled differently from the field VoiceBeforeRng that it is written from, so
    // renaming one must not change the other.
    EXPECT_EQ(j["voiceBeforeRing"], true);
    EXPECT_EQ(j["kind"], "音声");
    EXPECT_EQ(j["ringCount"], 3);
    // Fields left at their defaults are written too, the name as an empty string, so a reader can
    // count on every key.
    EXPECT_EQ(j["fpName"], "");
}

}  // namespace
}  // namespace quorvane::detect
