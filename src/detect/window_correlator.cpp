#include "detect/window_correlator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "detect/sliding_dots.hpp"

// Error analysis. Let ρ be the exact correlation of the float values, n the number of pairs,
// ε = 2⁻⁵³ and u = 2⁻²⁴ the unit roundoffs of double and float, γ(k) = kε/(1 − kε),
// γf(k) = ku/(1 − ku).
//
// Two-pass `pearson`: its means are off by δa, δb with n·δa² ≤ γ(n+1)²·Σa² (likewise b), so
// its sxx is sxx·(1 ± ea) with ea = g(1 + g²ka) + g²ka, g = γ(n+3), ka = Σa²/sxx; the same for
// syy; its cross sum is off by at most [g·√((1 + g²ka)(1 + g²kb)) + g²·√(ka·kb)]·√(sxx·syy).
// With |ρ| ≤ 1 and the last square root and division its result lies within
// (ea + eb + exy)/((1 − ea)(1 − eb)) + 8ε of ρ: about 1e-12 for ordinary data.
//
// This method: x = fl(a − ma) is the window centred in double, X its float copy. Exactly,
// sxy = Σ(a − ma)·b − mb·Σ(a − ma), so with the float dot product P = Σ X·b and the double sum
// s0 = Σx, sxy ≈ P − M·s0 with M the stretch's mean. P adds at most width + 16 terms per
// partial sum, so |P − Σx·b| ≤ γf(width + 20)·Σ|x||b|, plus at most 2⁻¹²⁶ per product, sum and
// value of X lost to float underflow, and Σ|x||b| ≤ √Σx²·√Σb² (Cauchy–Schwarz). A stretch's Σb
// and Σb² are differences of running sums over the whole fingerprint of L frames, off by at
// most 2.02·γ(L + 16) times the fingerprint's Σ|b| or Σb² (Σ|b| ≤ √(16L·Σb²)).
// syy = Σb² − (Σb)²/n may cancel; its bound grows accordingly, and where it comes near syy the
// offset gets an infinite bound. The score's own bound follows from those on sxy, sxx and syy;
// the reported bound adds the two-pass method's, so it covers the distance to that result.

namespace quorvane::detect {
namespace {

using Float2 = float __attribute__((vector_size(8)));
using Double2 = double __attribute__((vector_size(16)));

constexpr double kEps = std::numeric_limits<double>::epsilon() / 2;
constexpr double kFloatEps = std::numeric_limits<float>::epsilon() / 2;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Twice the most a float product, sum or conversion can lose to underflow, even on a thread that
// flushes tiny results to zero (a subnormal input is then read as zero by both methods alike).
constexpr double kFloatTiny = 0x1p-125;
// Margin for the roundings of the bounds themselves.
constexpr double kSlack = 1.000001;
constexpr std::uint32_t kRunCap = std::numeric_limits<std::uint32_t>::max() - 1;

// A span of `count` floats inside `storage` that starts on a 64-byte boundary, so that the
// frames of 16 floats each fill whole cache lines and vector loads never straddle two.
std::span<float> aligned(std::vector<float>& storage, std::size_t count) {
    constexpr std::size_t kLine = 64 / sizeof(float);
    storage.resize(count + kLine);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    const std::size_t skip = (64 - address % 64) % 64 / sizeof(float);
    return std::span<float>(storage).subspan(skip, count);
}

double gamma(double k) {
    return k * kEps / (1.0 - k * kEps);
}

double gammaFloat(double k) {
    return k * kFloatEps / (1.0 - k * kFloatEps);
}

// Relative error of one side's sum of squared deviations in the two-pass method, for a side
// whose Σv²/Σ(v − mean)² is at most `cond`.
double twoPassRel(double g, double cond) {
    return g * (1.0 + g * g * cond) + g * g * cond;
}

}  // namespace

WindowCorrelator::WindowCorrelator(std::span<const Bands> window)
    : width_(window.size()), n_(window.size() * kBandCount) {
    if (window.empty()) {
        return;
    }
    const float first = window[0][0];
    bool allEqual = true;
    bool finite = true;
    double sum = 0.0;
    double sumSq = 0.0;
    for (const Bands& frame : window) {
        for (const float v : frame) {
            allEqual = allEqual && v == first;
            finite = finite && std::isfinite(v);
            sum += v;
            sumSq += static_cast<double>(v) * v;  // exact: a float squared fits a double
        }
    }
    if (allEqual || !finite) {
        return;
    }
    degenerate_ = false;

    const double n = static_cast<double>(n_);
    const double mean = sum / n;
    x_ = aligned(xStorage_, n_);
    double sxx = 0.0;
    double devSum = 0.0;
    for (std::size_t i = 0; i < width_; ++i) {
        for (std::size_t j = 0; j < kBandCount; ++j) {
            const double dev = window[i][j] - mean;
            sxx += dev * dev;
            devSum += dev;
            // Beyond the float range the copy is infinite, and so are those offsets' bounds.
            constexpr float kFloatInf = std::numeric_limits<float>::infinity();
            x_[i * kBandCount + j] = std::abs(dev) <= std::numeric_limits<float>::max()
                                         ? static_cast<float>(dev)
                                         : (dev > 0 ? kFloatInf : -kFloatInf);
        }
    }
    sxx_ = sxx;
    devSum_ = devSum;
    invN_ = 1.0 / n;
    // √Σ(a − ma)² from above, and how far the rounded devSum may be from Σ(a − ma).
    xNorm_ = std::sqrt(sxx * (1.0 + gamma(n + 3)));
    devSumError_ = gamma(n + 1) * std::sqrt(n) * xNorm_;
    const double devSumHigh = std::abs(devSum) + devSumError_;
    const double sxxError = gamma(n + 3) * sxx + devSumHigh * devSumHigh / n;
    const double sxxLow = sxx - sxxError;
    sxxRel_ = sxxError / sxx;
    invRootSxx_ = 1.0 / std::sqrt(sxx);
    invRootSxxLow_ = kSlack / std::sqrt(sxxLow);
    refG_ = gamma(n + 3);
    refCondA_ = sumSq * (1.0 + gamma(n + 1)) / sxxLow * kSlack;
    refRelA_ = twoPassRel(refG_, refCondA_);
    // The float dot product and the roundings of x to double, then to float, and of P to double.
    dotRel_ = (gammaFloat(static_cast<double>(width_) + 20.0) + 3.0 * kEps) * (1.0 + kEps);
    usable_ = sxxLow > 0.0 && sxxRel_ <= 0.25 && std::isfinite(refCondA_);
}

void WindowCorrelator::loadFingerprint(std::span<const std::vector<float>> frames) {
    const std::size_t count = frames.size();
    b_ = aligned(bStorage_, count * kBandCount);
    sum_.resize(count + 1);
    sumSq_.resize(count + 1);
    flatRun_.resize(count);
    float* const values = b_.data();
    for (std::size_t g = 0; g < count; ++g) {
        std::memcpy(values + g * kBandCount, frames[g].data(), kBandCount * sizeof(float));
    }
    double* const sums = sum_.data();
    double* const squares = sumSq_.data();
    std::uint32_t* const runs = flatRun_.data();
    sums[0] = 0.0;
    squares[0] = 0.0;
    for (std::size_t g = 0; g < count; ++g) {
        const float* const row = values + g * kBandCount;
        // Two lanes in double, so that the additions of a frame overlap.
        Double2 part = {};
        Double2 partSq = {};
        for (std::size_t j = 0; j < kBandCount; j += 2) {
            Float2 pair;
            std::memcpy(&pair, row + j, sizeof pair);
            const Double2 v = __builtin_convertvector(pair, Double2);
            part += v;
            partSq += v * v;  // exact: a float squared fits a double
        }
        sums[g + 1] = sums[g] + (part[0] + part[1]);
        squares[g + 1] = squares[g] + (partSq[0] + partSq[1]);
    }
    for (std::size_t g = 0; g < count; ++g) {
        const float* const row = values + g * kBandCount;
        const bool flat =
            std::all_of(row + 1, row + kBandCount, [&](float v) { return v == row[0]; });
        const bool continues = g > 0 && runs[g - 1] > 0 && row[0] == row[-1];
        runs[g] = flat ? (continues ? std::min(runs[g - 1] + 1, kRunCap) : 1) : 0;
    }
}

void WindowCorrelator::scoreAll(std::span<const std::vector<float>> frames,
                                std::vector<BoundedScore>& out) {
    out.clear();
    if (!usable_ || frames.size() < width_) {
        return;
    }
    loadFingerprint(frames);
    const std::size_t width = width_;
    const std::size_t offsets = frames.size() - width + 1;
    dots_.resize(offsets);
    slidingDots(x_, b_, dots_);

    const double n = static_cast<double>(n_);
    const double invN = invN_;
    const double g = refG_;
    const double devSum = devSum_;
    const double devSumError = devSumError_;
    // A stretch's running-sum differences may be off by these.
    const double totalSq = sumSq_[frames.size()];
    const double prefixRel = 2.02 * gamma(static_cast<double>(frames.size()) + 16.0);
    const double sqSlack = prefixRel * totalSq;
    const double sumSlack =
        prefixRel * std::sqrt(static_cast<double>(frames.size() * kBandCount) * totalSq) * kSlack;
    const double dotTerm = dotRel_ * xNorm_ + kFloatTiny * std::sqrt(n);

    const double* const sums = sum_.data();
    const double* const squares = sumSq_.data();
    const std::uint32_t* const runs = flatRun_.data();
    const float* const dots = dots_.data();
    out.resize(offsets);
    BoundedScore* const result = out.data();
    for (std::size_t h = 0; h < offsets; ++h) {
        if (runs[h + width - 1] >= width) {
            // Every value of the stretch equal: the two-pass result is exactly 0.
            result[h] = {0.0, 0.0};
            continue;
        }
        const double s1 = sums[h + width] - sums[h];
        const double s2 = squares[h + width] - squares[h];
        const double s1Error = 2.0 * kEps * std::abs(s1) + sumSlack;
        const double s2Error = 2.0 * kEps * s2 + sqSlack;
        const double s2High = s2 + s2Error;
        const double mean = s1 * invN;
        const double syy = s2 - s1 * mean;
        const double syyError = s2Error + (2.0 * std::abs(s1) + s1Error) * s1Error * invN * kSlack +
                                4.0 * kEps * (s2 + std::abs(s1 * mean));
        const double invRootSyy = 1.0 / std::sqrt(syy);
        const double invSyy = invRootSyy * invRootSyy * kSlack;
        // syyError/syy; below 1/4 it keeps every step below well away from a division by ~0.
        const double syyRel = syyError * invSyy;
        const double sxy = static_cast<double>(dots[h]) - mean * devSum;
        const double score = sxy * invRootSxx_ * invRootSyy;
        if (!(syyRel <= 0.25) || !std::isfinite(score)) {
            result[h] = {std::isfinite(score) ? score : 0.0, kInf};
            continue;
        }
        // With t = syyRel ≤ 1/4: 1/√(syy(1 − t)) ≤ (1 + t)/√syy and 1/(1 − t) ≤ 1 + 2t. For
        // the usual small Σb²/syy, √c ≤ (c + 1)/2 saves a square root at little cost.
        const double invRootSyyLow = invRootSyy * (1.0 + syyRel);
        const double condB = s2High * invSyy * (1.0 + 2.0 * syyRel);
        const double rootCondB = condB <= 4.0 ? 0.5 * (condB + 1.0) : std::sqrt(condB) * kSlack;

        // This method against the exact correlation.
        const double meanError = s1Error * invN * kSlack + 3.0 * kEps * std::abs(mean);
        const double sxyRest =
            meanError * std::abs(devSum) + (std::abs(mean) + meanError) * devSumError +
            1.01 * kEps * (std::abs(mean * devSum) + std::abs(sxy)) + 2.0 * kFloatTiny * n;
        const double spread = sxxRel_ + syyRel;  // ≤ 1/2, so 1/((1 − sxxRel)(1 − syyRel)) ≤ 2
        const double fast = invRootSxxLow_ * (dotTerm * rootCondB + sxyRest * invRootSyyLow) +
                            2.0 * std::abs(score) * spread + 4.0 * kEps * std::abs(score);

        // The two-pass method against the exact correlation, with √((1 + p)(1 + q)) ≤
        // 1 + (p + q)/2 and √(ka·kb) ≤ (ka + kb)/2.
        const double relB = twoPassRel(g, condB);
        const double condSum = refCondA_ + condB;
        const double crossRel = g * (1.0 + 0.5 * g * g * condSum) + 0.5 * g * g * condSum;
        const double reference =
            refRelA_ + relB <= 0.5 ? 2.0 * (refRelA_ + relB + crossRel) + 8.0 * kEps : kInf;

        const double bound = (fast + reference) * kSlack;
        result[h] = {score, std::isfinite(bound) ? bound : kInf};
    }
}

}  // namespace quorvane::detect
