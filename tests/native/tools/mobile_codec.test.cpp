// A mobile network's speech codec in the generator: which codecs and rates it takes, which frames
// it loses, how lost frames reach the decoder, and what a call sounds like through sox's codecs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gen-call/mobile_codec.hpp"
#include "gen-call/synth.hpp"

namespace quorvane::tools {
namespace {

// Follows a mobile link from its name to the sound it makes. parseMobileCodec turns a name into a
// link, and lostFrames draws one flag per frame from a count, a percentage and a seed.
// markAmrFramesLost and substituteGsmFrames apply such flags to encoded bytes, each in its own
// format's way. The last tests send sines through throughMobileCodec and call lostFrames again
// with the same arguments to know where the losses fall.
TEST(MobileCodecName, TakesAmrNbsEightRatesAndGsm) {
    struct Case {
        const char* text;
        MobileCodec codec;
        int mode;
    };
    for (const Case& c : {Case{"amr-nb:4.75", MobileCodec::AmrNb, 0},
                          Case{"amr-nb:7.95", MobileCodec::AmrNb, 5},
                          Case{"amr-nb:12.2", MobileCodec::AmrNb, 7},
                          Case{"gsm", MobileCodec::GsmFullRate, 7}}) {
        const auto link = parseMobileCodec(c.text);
        ASSERT_TRUE(link.has_value()) << c.text;
        EXPECT_EQ(link->codec, c.codec) << c.text;
        EXPECT_EQ(link->amrMode, c.mode) << c.text;
    }
    // The rate must match one of the eight exactly, the case matters, and wideband AMR and G.711
    // names are refused.
    for (const char* bad : {"amr-nb:12", "amr-nb:", "amr-nb", "amr-wb:12.65", "GSM", "ulaw", ""}) {
        EXPECT_FALSE(parseMobileCodec(bad).has_value()) << bad;
    }
}

TEST(MobileCodecLoss, LosesAboutTheShareAskedTheSameFramesForASeed) {
    const auto lost = lostFrames(20000, 2.0, 7);
    const auto count = std::ranges::count(lost, true);
    // 2% of 20000 is 400. With independent draws the spread is about 20 frames, so these limits
    // leave some five times that on either side.
    EXPECT_GT(count, 300);
    EXPECT_LT(count, 500);
    EXPECT_EQ(lostFrames(20000, 2.0, 7), lost);
    EXPECT_NE(lostFrames(20000, 2.0, 8), lost);
    EXPECT_EQ(std::ranges::count(lostFrames(1000, 0.0, 7), true), 0);
}

// An AMR-NB file of `frames` 12.2 kbit/s frames, frame f's payload filled with the value f.
std::vector<unsigned char> amrFile(int frames) {
    std::vector<unsigned char> file = {'#', '!', 'A', 'M', 'R', '\n'};
    for (int f = 0; f < frames; ++f) {
        // The header byte of a stored AMR frame holds the frame type from bit 3 up and the quality
        // flag in 0x04. Type 7 is 12.2 kbit/s, whose 244 bits fill the 31 payload bytes added
        // next.
        file.push_back((7 << 3) | 0x04);
        file.insert(file.end(), 31, static_cast<unsigned char>(f));
    }
    return file;
}

TEST(MobileCodecLoss, AmrFramesLostBecomeNoDataFramesAndTheRestStay) {
    std::vector<unsigned char> file = amrFile(5);
    const auto marked = markAmrFramesLost(file, {false, true, false, true, false});
    ASSERT_TRUE(marked.has_value()) << marked.error();
    EXPECT_EQ(*marked, 2u);
    std::vector<unsigned char> expected = {'#', '!', 'A', 'M', 'R', '\n'};
    for (int f = 0; f < 5; ++f) {
        if (f == 1 || f == 3) {
            // Type 15 means no data and has no payload, so a lost frame shrinks from 32 bytes to 1
            // and the frames after it move up. Here 166 bytes become 104.
            expected.push_back((15 << 3) | 0x04);
        } else {
            expected.push_back((7 << 3) | 0x04);
            expected.insert(expected.end(), 31, static_cast<unsigned char>(f));
        }
    }
    EXPECT_EQ(file, expected);

    // One byte short in the last frame: the file must be refused, not read past its end. The
    // second case fails for lack of the AMR header.
    std::vector<unsigned char> cut = amrFile(3);
    cut.pop_back();
    EXPECT_FALSE(markAmrFramesLost(cut, {}).has_value());
    std::vector<unsigned char> notAmr(40, 0);
    EXPECT_FALSE(markAmrFramesLost(notAmr, {}).has_value());
}

TEST(MobileCodecLoss, GsmRepeatsTheLastGoodFrameOnceThenMutes) {
    std::vector<unsigned char> file;
    for (int f = 0; f < 6; ++f) {
        // GSM full rate frames are 33 bytes each with no file header, so frame f starts at f * 33.
        file.insert(file.end(), 33, static_cast<unsigned char>(f));
    }
    const auto muted = substituteGsmFrames(file, {true, false, true, true, false, true});
    ASSERT_TRUE(muted.has_value()) << muted.error();
    // Frame 0 has nothing before it; 2 repeats 1; 3 follows a repeat; 5 repeats 4.
    EXPECT_EQ(*muted, (std::vector<std::size_t>{0, 3}));
    std::vector<unsigned char> frameValues;
    for (std::size_t f = 0; f < 6; ++f) {
        frameValues.push_back(file[f * 33]);
        EXPECT_TRUE(std::all_of(file.begin() + f * 33, file.begin() + f * 33 + 33,
                                [&](unsigned char b) { return b == file[f * 33]; }));
    }
    // Frames 0 and 3 keep their own bytes; they are only reported in the returned list. Frames 2
    // and 5 are overwritten with the frame before them.
    EXPECT_EQ(frameValues, (std::vector<unsigned char>{0, 1, 1, 3, 4, 4}));
    // A length that is not a multiple of 33 is refused.
    file.pop_back();
    EXPECT_FALSE(substituteGsmFrames(file, {}).has_value());
}

std::vector<float> sine(double hz, double seconds, int rate, double rms) {
    std::vector<float> v(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The peak is the wanted RMS times the square root of 2, so 0.1 gives a tone at -20 dB.
        v[i] = static_cast<float>(rms * std::numbers::sqrt2 *
                                  std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) /
                                           rate));
    }
    return v;
}

// Speech codecs carry a tone of the voice band at its pitch and about its level.
TEST(MobileCodecSound, CarriesAToneAtItsPitchAndLevel) {
    const auto tone = sine(700, 2.0, 8000, 0.1);
    for (const char* name : {"amr-nb:12.2", "amr-nb:4.75", "gsm"}) {
        const auto link = parseMobileCodec(name);
        ASSERT_TRUE(link.has_value());
        const auto heard = throughMobileCodec(tone, *link);
        ASSERT_TRUE(heard.has_value()) << name << ": " << heard.error();
        ASSERT_EQ(heard->size(), tone.size()) << name;
        // Exactly one second at 8000 Hz, so the crossings counted below are the frequency in
        // hertz.
        const auto middle = std::span(*heard).subspan(4000, 8000);
        EXPECT_NEAR(rmsDb(middle), rmsDb(tone), 3.0) << name;
        int crossings = 0;
        for (std::size_t i = 1; i < middle.size(); ++i) {
            crossings += middle[i - 1] < 0 && middle[i] >= 0 ? 1 : 0;
        }
        EXPECT_NEAR(crossings, 700, 10) << name;
    }
}

// Before the first lost frame the call is what it would be without losses; from it on, not.
TEST(MobileCodecSound, ALostFrameChangesTheCallFromItsPlaceOn) {
    const auto tone = sine(500, 3.0, 8000, 0.1);
    for (const char* name : {"amr-nb:7.95", "gsm"}) {
        auto link = parseMobileCodec(name);
        ASSERT_TRUE(link.has_value());
        // Must run before the loss settings are written into the same link.
        const auto clean = throughMobileCodec(tone, *link);
        link->lossPercent = 10.0;
        link->seed = 3;
        const auto lossy = throughMobileCodec(tone, *link);
        ASSERT_TRUE(clean.has_value() && lossy.has_value()) << name;
        // 24000 samples at 160 a frame are 150 frames. The arguments must match what the link was
        // given, or the first loss would be looked for in the wrong place.
        const auto lost = lostFrames(tone.size() / 160, 10.0, 3);
        const auto first = static_cast<std::size_t>(std::ranges::find(lost, true) - lost.begin());
        // Makes sure a loss was found at all; it also keeps the 160 samples read below inside the
        // signal.
        ASSERT_LT(first, lost.size());
        const std::size_t at = first * 160;
        EXPECT_TRUE(std::equal(clean->begin(), clean->begin() + at, lossy->begin())) << name;
        double difference = 0.0;
        for (std::size_t i = at; i < at + 160; ++i) {
            difference += std::abs((*clean)[i] - (*lossy)[i]);
        }
        EXPECT_GT(difference, 0.1) << name;
    }
}

}  // namespace
}  // namespace quorvane::tools
