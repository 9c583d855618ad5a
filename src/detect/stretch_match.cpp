/*
 * Turns band energies into features free of level and colouring, then slides one feature sequence
 * along another to find the offset with the highest cosine. Features are rows of 16 floats; a
 * frame that carries none stays a row of zeros, so it adds nothing to a dot product or an energy
 * yet keeps its place in time. The two searches differ in how they get dot products and energies,
 * but share cosine and bestOf, so ties and rivals are settled alike.
 */
#include "detect/stretch_match.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "detect/sliding_dots.hpp"

namespace quorvane::detect {
namespace {

constexpr std::size_t kFirstShapeBand = 2;  // 290 Hz: bands 0 and 1 lie below the telephone band
// 10 dB, in log10 of power. Frames further below the loudest are what a replay 15 dB quieter on
// a noisy line loses to the noise first; comparing them set the chance scores of other speech
// as high as those of such a replay.
constexpr float kQuietBelowLoud = 1.0F;
constexpr double kLoudShare = 0.9;  // "loud" is the level that a tenth of frames reach

template <typename Frame>
float levelOf(const Frame& frame) {
    float sum = 0.0F;
    for (std::size_t j = 0; j < kShapeBands; ++j) {
        sum += frame[kFirstShapeBand + j];
    }
    return sum / static_cast<float>(kShapeBands);
}

// Works in two passes, since the average spectrum is known only after the carrying frames have
// been levelled: the first picks and levels them, the second subtracts the average. When `voiced`
// is given it needs an entry for every frame.
template <typename Frame>
std::size_t featuresOf(std::span<const Frame> frames, const std::vector<bool>* voiced,
                       const Bands* floor, std::vector<float>& out) {
    const std::size_t n = frames.size();
    out.assign(n * kBandCount, 0.0F);
    if (n == 0) {
        return 0;
    }
    std::vector<float> levels(n);
    for (std::size_t f = 0; f < n; ++f) {
        levels[f] = levelOf(frames[f]);
    }
    // nth_element reorders what it is given, while levels must stay in step with frames for the
    // test below.
    std::vector<float> sorted = levels;
    // With 11 frames the index is 9, the second highest level; with one frame it is 0. All frames
    // count here, even those that `voiced` excludes.
    const auto loudAt = static_cast<std::ptrdiff_t>(kLoudShare * static_cast<double>(n - 1));
    std::nth_element(sorted.begin(), sorted.begin() + loudAt, sorted.end());
    const float quiet = sorted[static_cast<std::size_t>(loudAt)] - kQuietBelowLoud;

    std::array<double, kShapeBands> mean{};
    std::vector<bool> carries(n, false);
    std::size_t carried = 0;
    for (std::size_t f = 0; f < n; ++f) {
        // The test uses the level before any floor is applied, so the floor cannot lift a quiet
        // frame into carrying features. A NaN level fails the comparison and is skipped too.
        if (!(levels[f] >= quiet) || (voiced != nullptr && !(*voiced)[f])) {
            continue;
        }
        carries[f] = true;
        float* row = out.data() + f * kBandCount;
        float level = levels[f];
        if (floor != nullptr) {
            for (std::size_t j = 0; j < kShapeBands; ++j) {
                row[j] = std::max(frames[f][kFirstShapeBand + j], (*floor)[kFirstShapeBand + j]);
            }
            // Lifting bands raises their mean, so the level is taken again from the lifted row;
            // with the old one the row would no longer centre on zero.
            level = std::accumulate(row, row + kShapeBands, 0.0F) / static_cast<float>(kShapeBands);
        } else {
            for (std::size_t j = 0; j < kShapeBands; ++j) {
                row[j] = frames[f][kFirstShapeBand + j];
            }
        }
        for (std::size_t j = 0; j < kShapeBands; ++j) {
            // A frame 10 dB louder throughout has every band and its level up by 1.0, so the
            // difference stays the same.
            row[j] -= level;
            mean[j] += row[j];
        }
        ++carried;
    }
    // Leaves `out` as zeros and avoids dividing the mean by zero.
    if (carried == 0) {
        return 0;
    }
    for (double& m : mean) {
        m /= static_cast<double>(carried);
    }
    for (std::size_t f = 0; f < n; ++f) {
        // Subtracting the average from a skipped row would give a pause a shape of its own.
        if (!carries[f]) {
            continue;
        }
        float* row = out.data() + f * kBandCount;
        for (std::size_t j = 0; j < kShapeBands; ++j) {
            row[j] -= static_cast<float>(mean[j]);
        }
    }
    return carried;
}

// Σ of the squared features of each frame, as running sums: energy[g] − energy[h] is that of
// frames h … g − 1.
std::vector<double> runningEnergy(std::span<const float> values) {
    const std::size_t frames = values.size() / kBandCount;
    // One entry more than there are frames, so the stretch that ends at the last frame can still
    // read its upper bound.
    std::vector<double> energy(frames + 1, 0.0);
    for (std::size_t f = 0; f < frames; ++f) {
        double e = 0.0;
        for (std::size_t j = 0; j < kBandCount; ++j) {
            const double v = values[f * kBandCount + j];
            e += v * v;
        }
        energy[f + 1] = energy[f] + e;
    }
    return energy;
}

double energyOf(std::span<const float> values) {
    return std::transform_reduce(values.begin(), values.end(), 0.0, std::plus<>(),
                                 [](float v) { return static_cast<double>(v) * v; });
}

// Cosine from a dot product and two energies; 0 where either side has none.
double cosine(double dot, double windowEnergy, double stretchEnergy) {
    const double norm = std::sqrt(windowEnergy * stretchEnergy);
    return norm > 0.0 && std::isfinite(dot) ? dot / norm : 0.0;
}

// Fills in the best score and its rival from every offset's score.
StretchScore bestOf(std::span<const double> scores, std::size_t lastOffset) {
    // The score starts at 0 and must be exceeded, so equal scores keep the earliest offset, and
    // scores that are all zero or below leave offset 0.
    StretchScore best;
    best.lastOffset = lastOffset;
    for (std::size_t h = 0; h < scores.size(); ++h) {
        if (scores[h] > best.score) {
            best.offset = h;
            best.score = scores[h];
        }
    }
    // A second pass is needed because distance is measured from the final best offset. With the
    // best at 40, rivals start at 29 or before, or at 51 or after.
    for (std::size_t h = 0; h < scores.size(); ++h) {
        // Offsets are unsigned, so the smaller is taken from the larger to keep the difference
        // from wrapping.
        const std::size_t apart = h > best.offset ? h - best.offset : best.offset - h;
        if (apart > kRivalDistance && scores[h] > best.rival) {
            best.rival = scores[h];
        }
    }
    return best;
}

// Drops the frames `voiced` rules out before ranking, whereas featuresOf ranks all of them.
template <typename Frame>
float loudLevelOf(std::span<const Frame> frames, const std::vector<bool>* voiced) {
    std::vector<float> levels;
    levels.reserve(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (voiced == nullptr || (*voiced)[f]) {
            levels.push_back(levelOf(frames[f]));
        }
    }
    if (levels.empty()) {
        return -std::numeric_limits<float>::infinity();
    }
    const auto loudAt =
        static_cast<std::ptrdiff_t>(kLoudShare * static_cast<double>(levels.size() - 1));
    std::nth_element(levels.begin(), levels.begin() + loudAt, levels.end());
    return levels[static_cast<std::size_t>(loudAt)];
}

}  // namespace

std::size_t shapeFeatures(std::span<const Bands> frames, const std::vector<bool>* voiced,
                          const Bands* floor, std::vector<float>& out) {
    return featuresOf(frames, voiced, floor, out);
}

std::size_t shapeFeatures(std::span<const std::vector<float>> frames, const Bands* floor,
                          std::vector<float>& out) {
    return featuresOf(frames, nullptr, floor, out);
}

float loudLevel(std::span<const Bands> frames, const std::vector<bool>* voiced) {
    return loudLevelOf(frames, voiced);
}
float loudLevel(std::span<const std::vector<float>> frames) {
    return loudLevelOf(frames, static_cast<const std::vector<bool>*>(nullptr));
}

StretchScore bestStretch(std::span<const float> window, std::span<const float> print,
                         std::vector<float>& dots) {
    const std::size_t width = window.size() / kBandCount;
    const std::size_t length = print.size() / kBandCount;
    // Must come before length - width is formed, which would wrap for a print shorter than the
    // window. The default result leaves lastOffset without a limit.
    if (width == 0 || length < width) {
        return {};
    }
    const double windowEnergy = energyOf(window);
    // A window with no carrying frames has zero energy and could score nothing but 0, so the
    // sliding is spared.
    if (!(windowEnergy > 0.0)) {
        return {};
    }
    // A print of 100 frames and a window of 30 give 71 offsets, 0 … 70.
    dots.resize(length - width + 1);
    slidingDots(window, print, dots);
    const std::vector<double> energy = runningEnergy(print);
    std::vector<double> scores(dots.size());
    for (std::size_t h = 0; h < dots.size(); ++h) {
        // The running sums never decrease, so the stretch's energy is one subtraction and not
        // negative, as the square root in cosine needs.
        scores[h] = cosine(dots[h], windowEnergy, energy[h + width] - energy[h]);
    }
    return bestOf(scores, length - width);
}

StretchScore bestStretchDirect(std::span<const float> window, std::span<const float> print) {
    const std::size_t width = window.size() / kBandCount;
    const std::size_t length = print.size() / kBandCount;
    if (width == 0 || length < width) {
        return {};
    }
    const double windowEnergy = energyOf(window);
    std::vector<double> scores(length - width + 1);
    for (std::size_t h = 0; h + width <= length; ++h) {
        const std::span<const float> stretch = print.subspan(h * kBandCount, window.size());
        double dot = 0.0;
        for (std::size_t i = 0; i < window.size(); ++i) {
            dot += static_cast<double>(window[i]) * stretch[i];
        }
        // Sums the energy of the stretch afresh at every offset instead of using running sums,
        // which costs time but carries over no rounding from earlier frames.
        scores[h] = cosine(dot, windowEnergy, energyOf(stretch));
    }
    return bestOf(scores, length - width);
}

}  // namespace quorvane::detect
