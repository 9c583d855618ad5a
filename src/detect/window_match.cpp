#include "detect/window_match.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "detect/window_correlator.hpp"

namespace quorvane::detect {
namespace {

// A frame that holds fewer than 16 values cannot be paired band for band, so a fingerprint with
// such a frame (possible only in a hand-edited settings file) is skipped at matching.
bool matchable(const Fingerprint& fp, std::size_t width) {
    return width > 0 && fp.Frames.size() >= width &&
           std::ranges::all_of(fp.Frames,
                               [](const std::vector<float>& f) { return f.size() >= kBandCount; });
}

// An offset whose two-pass score might be the best one.
struct Candidate {
    std::size_t print = 0;
    std::size_t offset = 0;
    double high = 0;  // its two-pass score is at most this
};

}  // namespace

std::pair<std::string, double> bestMatchTwoPass(std::span<const Bands> window,
                                                std::span<const Fingerprint> fingerprints) {
    const std::size_t width = window.size();
    double best = 0.0;
    const std::string* bestName = nullptr;
    for (const Fingerprint& fp : fingerprints) {
        if (!matchable(fp, width)) {
            continue;
        }
        const std::span<const std::vector<float>> frames(fp.Frames);
        for (std::size_t h = 0; h + width <= frames.size(); ++h) {
            // Strictly greater: ties keep the earlier fingerprint and the earlier offset.
            const double score = pearson(window, frames.subspan(h, width));
            if (score > best) {
                best = score;
                bestName = &fp.Name;
            }
        }
    }
    return {bestName != nullptr ? *bestName : std::string(), best};
}

std::pair<std::string, double> bestMatch(std::span<const Bands> window,
                                         std::span<const Fingerprint> fingerprints) {
    WindowCorrelator correlator(window);
    if (correlator.degenerate()) {
        // Every two-pass score is 0 or NaN: nothing wins.
        return {"", 0.0};
    }
    if (!correlator.usable()) {
        // Not seen with float band values (it takes a spread below 1e-12 of the magnitude), but
        // where the quick scores cannot be bounded the two-pass method decides alone.
        return bestMatchTwoPass(window, fingerprints);
    }
    const std::size_t width = window.size();

    // Each quick score brackets the two-pass score of its offset. The best two-pass score is at
    // least `floor`, the highest lower end seen; an offset whose upper end is below it scores
    // below the best and is passed over, and one whose upper end is not above 0 cannot win. All
    // others, ties included, stay candidates.
    double floor = 0.0;
    std::vector<Candidate> candidates;
    std::vector<BoundedScore> scores;
    for (std::size_t k = 0; k < fingerprints.size(); ++k) {
        if (!matchable(fingerprints[k], width)) {
            continue;
        }
        correlator.scoreAll(fingerprints[k].Frames, scores);
        for (std::size_t h = 0; h < scores.size(); ++h) {
            const BoundedScore& s = scores[h];
            double low = s.score - s.bound;
            double high = s.score + s.bound;
            if (std::isnan(low) || std::isnan(high)) {
                low = -std::numeric_limits<double>::infinity();
                high = std::numeric_limits<double>::infinity();
            }
            floor = std::max(floor, low);
            if (high > 0.0 && high >= floor) {
                candidates.push_back({k, h, high});
            }
        }
        // Drop those overtaken since; the floor only rises.
        std::erase_if(candidates, [&](const Candidate& c) { return c.high < floor; });
    }

    // The two-pass method decides among the rest, in list order, exactly as it would over all.
    double best = 0.0;
    const std::string* bestName = nullptr;
    for (const Candidate& c : candidates) {
        const Fingerprint& fp = fingerprints[c.print];
        const double score = pearson(
            window, std::span<const std::vector<float>>(fp.Frames).subspan(c.offset, width));
        if (score > best) {
            best = score;
            bestName = &fp.Name;
        }
    }
    return {bestName != nullptr ? *bestName : std::string(), best};
}

}  // namespace quorvane::detect
