#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "detect/detector.hpp"
#include "detect/fingerprint.hpp"
#include "detect/window_correlator.hpp"
#include "detect/window_match.hpp"
#include "unit/detect/fingerprint_fixtures.hpp"
#include "unit/detect/synth_audio.hpp"
#include "unit/detect/v12_config.hpp"

// The production matcher against the two-pass reference on random and hostile inputs. The
// production result must be the reference's bit for bit: the same name, the same score.

namespace quorvane::detect {
namespace {

using testing::v12Config;

using testing::Feeder;
using testing::NoiseSource;
using Frames = std::vector<std::vector<float>>;

constexpr std::size_t kWidth = 75;

// How the values of a stretch are drawn.
enum class Style {
    Bands,    // −9 … 2, like real band energies
    Quiet,    // −7 with variations of about 1e-3: sums of squares cancel badly
    Extreme,  // ±1e30, ±3e38, tiny and subnormal values mixed with ordinary ones
    Flat,     // one value throughout
    OneUlp,   // one value throughout but for one value one float step away
};

class Gen {
  public:
    explicit Gen(std::uint64_t seed) : noise_(seed) {}

    double unit() { return 0.5 * (noise_.next() + 1.0); }
    std::size_t below(std::size_t n) {
        return std::min(n - 1, static_cast<std::size_t>(unit() * static_cast<double>(n)));
    }
    Style style() { return static_cast<Style>(below(5)); }

    float value(Style style) {
        switch (style) {
            case Style::Bands:
                return static_cast<float>(-3.5 + 5.5 * noise_.next());
            case Style::Quiet:
                return static_cast<float>(-7.0 + 1e-3 * noise_.next());
            case Style::Extreme: {
                static constexpr float kChoices[] = {1e30f,   -1e30f, 3e38f, -3e38f, 1e-30f,
                                                     -1e-42f, 0.0f,   -0.0f, 1.0f,   -9.0f,
                                                     2.5f,    1e30f,  -1e30f};
                const float pick = kChoices[below(std::size(kChoices))];
                // Half the time an ordinary value, so the extremes are mixed with small ones.
                return unit() < 0.5 ? pick : static_cast<float>(noise_.next() * 4.0);
            }
            case Style::Flat:
            case Style::OneUlp:
                return -9.0f;
        }
        return 0.0f;
    }

    Frames frames(std::size_t count, Style style) {
        Frames out(count, std::vector<float>(kBandCount));
        for (auto& frame : out) {
            for (float& v : frame) {
                v = value(style);
            }
        }
        if (style == Style::OneUlp && count > 0) {
            float& v = out[below(count)][below(kBandCount)];
            v = std::nextafter(v, 0.0f);
        }
        return out;
    }

  private:
    NoiseSource noise_;
};

std::vector<Bands> asWindow(const Frames& frames) {
    std::vector<Bands> out(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            out[i][j] = frames[i][j];
        }
    }
    return out;
}

// a·window + c, frame by frame: correlation 1 (or −1) up to rounding, which differs from copy
// to copy, so near-ties come out of the reference's own rounding.
Frames affine(const Frames& window, float a, float c) {
    Frames out = window;
    for (auto& frame : out) {
        for (float& v : frame) {
            v = a * v + c;
        }
    }
    return out;
}

// A fingerprint built from pieces: random stretches, exact and altered copies of the window.
Frames makePrint(Gen& gen, const Frames& window) {
    static constexpr std::size_t kLengths[] = {74, 75, 76, 80, 100, 150, 600};
    const std::size_t length = kLengths[gen.below(std::size(kLengths))];
    Frames out;
    while (out.size() < length) {
        Frames piece;
        switch (gen.below(7)) {
            case 0:
                piece = window;
                break;
            case 1:
                piece =
                    affine(window, gen.unit() < 0.5 ? 2.0f : 0.5f, gen.unit() < 0.5 ? 7.0f : -1e3f);
                break;
            case 2:
                piece = affine(window, -1.0f, 0.0f);
                break;
            case 3:
                piece = testing::disturbed(window, 0.01, 1 + gen.below(1000));
                break;
            default:
                piece = gen.frames(1 + gen.below(100), gen.style());
                break;
        }
        // A piece may start part way into a copy, so copies sit at every phase.
        const std::size_t skip = gen.below(3) == 0 ? gen.below(piece.size()) : 0;
        out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(skip), piece.end());
    }
    out.resize(length);
    return out;
}

std::vector<Fingerprint> makePrints(Gen& gen, const Frames& window) {
    std::vector<Fingerprint> prints;
    const std::size_t count = 1 + gen.below(4);
    for (std::size_t k = 0; k < count; ++k) {
        Fingerprint fp{.Name = "p", .Frames = {}};
        fp.Name += std::to_string(k);
        if (k > 0 && gen.below(4) == 0) {
            fp.Frames = prints[gen.below(k)].Frames;  // an identical fingerprint later in the list
        } else {
            fp.Frames = makePrint(gen, window);
        }
        if (gen.below(10) == 0) {
            fp.Frames[gen.below(fp.Frames.size())].pop_back();  // unmatchable
        } else if (gen.below(10) == 0) {
            for (auto& frame : fp.Frames) {
                frame.push_back(123.0f);  // an extra value that must be ignored
            }
        }
        prints.push_back(std::move(fp));
    }
    return prints;
}

void expectSameResult(std::span<const Bands> window, const std::vector<Fingerprint>& prints,
                      const std::string& what) {
    const auto expected = bestMatchTwoPass(window, prints);
    const auto actual = bestMatch(window, prints);
    EXPECT_EQ(actual.first, expected.first) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(actual.second),
              std::bit_cast<std::uint64_t>(expected.second))
        << what << ": " << actual.second << " against " << expected.second;
}

// Every quick score lies within its bound of the two-pass score.
void expectBoundsHold(std::span<const Bands> window, const std::vector<Fingerprint>& prints,
                      const std::string& what) {
    WindowCorrelator correlator(window);
    if (!correlator.usable()) {
        return;
    }
    std::vector<BoundedScore> scores;
    for (const Fingerprint& fp : prints) {
        const std::span<const std::vector<float>> frames(fp.Frames);
        if (frames.size() < window.size() ||
            !std::ranges::all_of(frames, [](const auto& f) { return f.size() >= kBandCount; })) {
            continue;
        }
        correlator.scoreAll(frames, scores);
        ASSERT_EQ(scores.size(), frames.size() - window.size() + 1) << what;
        for (std::size_t h = 0; h < scores.size(); ++h) {
            const double reference = pearson(window, frames.subspan(h, window.size()));
            ASSERT_FALSE(std::isnan(scores[h].bound)) << what << " offset " << h;
            if (std::isinf(scores[h].bound)) {
                continue;
            }
            ASSERT_LE(std::abs(scores[h].score - reference), scores[h].bound)
                << what << " " << fp.Name << " offset " << h << ": " << scores[h].score
                << " against " << reference;
        }
    }
}

TEST(MatcherAgainstTwoPass, RandomAndHostileInputs) {
    Gen gen(2024);
    for (int trial = 0; trial < 200; ++trial) {
        const Style style = gen.style();
        const Frames live = gen.frames(kWidth, style);
        const auto prints = makePrints(gen, live);
        const std::string what =
            "trial " + std::to_string(trial) + " style " + std::to_string(static_cast<int>(style));
        expectSameResult(asWindow(live), prints, what);
        expectBoundsHold(asWindow(live), prints, what);
    }
}

TEST(MatcherAgainstTwoPass, ExactCopiesTieOnTheFirst) {
    Gen gen(7);
    const Frames live = gen.frames(kWidth, Style::Bands);
    const auto window = asWindow(live);
    // The window twice in one print, in two identical prints, and in a later different print.
    Frames twice = gen.frames(10, Style::Bands);
    twice.insert(twice.end(), live.begin(), live.end());
    twice.insert(twice.end(), live.begin(), live.end());
    const Frames later = [&] {
        Frames f = gen.frames(3, Style::Bands);
        f.insert(f.end(), live.begin(), live.end());
        return f;
    }();
    const std::vector<Fingerprint> prints{{"first", twice}, {"same", twice}, {"later", later}};
    expectSameResult(window, prints, "copies");
    EXPECT_EQ(bestMatch(window, prints).first, "first");
}

TEST(MatcherAgainstTwoPass, DegenerateWindowsMatchNothing) {
    Gen gen(8);
    const std::vector<Fingerprint> prints{{"any", gen.frames(200, Style::Bands)}};
    const Frames flat = gen.frames(kWidth, Style::Flat);
    EXPECT_EQ(bestMatch(asWindow(flat), prints), (std::pair<std::string, double>{"", 0.0}));
    expectSameResult(asWindow(flat), prints, "flat window");
    expectSameResult(asWindow(gen.frames(kWidth, Style::OneUlp)),
                     {{"ulp", gen.frames(kWidth, Style::OneUlp)}}, "one-ulp window");
    expectSameResult({}, prints, "empty window");
}

TEST(MatcherAgainstTwoPass, OrdinaryDataGetsTightBounds) {
    // The quick scores are only worth having if they rule out nearly every offset.
    Gen gen(9);
    const auto window = asWindow(gen.frames(kWidth, Style::Bands));
    WindowCorrelator correlator(window);
    ASSERT_TRUE(correlator.usable());
    std::vector<BoundedScore> scores;
    correlator.scoreAll(gen.frames(600, Style::Bands), scores);
    ASSERT_EQ(scores.size(), 526u);
    for (const BoundedScore& s : scores) {
        EXPECT_LT(s.bound, 1e-4);
    }
}

// Live history from synthetic audio: a detector's matcher against the reference on its own
// newest window, with prints cut from that audio and from other audio.
class DetectorMatcher : public ::testing::TestWithParam<int> {};

TEST_P(DetectorMatcher, AgreesWithTwoPassOnLiveHistory) {
    const int voiceFrames = GetParam();
    Detector d(v12Config());
    Feeder feed(d, 5);
    feed.noise(300);
    feed.tone(100, 9);
    feed.noise(200);
    feed.silence(static_cast<int>(kWidth) - voiceFrames);
    feed.noise(voiceFrames);
    ASSERT_GE(d.history().size(), 600u);

    Detector other(v12Config());
    Feeder(other, 6).noise(700);
    const std::vector<Fingerprint> prints{{"live", testing::tailFrames(d, 600)},
                                          {"other", testing::tailFrames(other, 600)},
                                          {"partly", testing::tailFrames(d, 200)}};
    const auto window = d.history().bands().last(kWidth);
    const auto expected = voiceFrames >= 38 ? bestMatchTwoPass(window, prints)
                                            : std::pair<std::string, double>{"", 0.0};
    const auto actual = d.MatchFingerprints(prints);
    EXPECT_EQ(actual.first, expected.first);
    EXPECT_EQ(actual.second, expected.second);
    if (voiceFrames >= 38) {
        EXPECT_EQ(actual.first, "live");
        EXPECT_NEAR(actual.second, 1.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(VoiceInWindow, DetectorMatcher, ::testing::Values(37, 38, 60, 75));

}  // namespace
}  // namespace quorvane::detect
