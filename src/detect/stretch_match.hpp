#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "detect/bands.hpp"
#include "detect/fingerprint.hpp"

namespace quorvane::detect {

// Announcement matching under the standard rules compares the shape of the spectrum, not the
// raw band energies. Raw log energies are dominated by loud against quiet, so any two stretches
// of speech correlate through their rhythm of syllables and pauses alone, and a level change or
// the telephone band moves every value. Here a frame's features are its bands inside the
// telephone band (300 Hz … 3.3 kHz), less their own mean (so the level drops out), less the
// average spectrum of the speech around it (so the voice's and the line's colouring drop out);
// quiet frames — pauses, the floor of the line — carry no features at all.

// Values per frame of the features: the 13 bands inside the telephone band, then 3 zeros, so
// that frames keep the 16-value stride of the band history.
inline constexpr std::size_t kShapeBands = 13;

// The features of `frames` (at least 16 values each), 16 per frame, frame after frame, into
// `out`. A frame carries features when `voiced` allows it (null: every frame may) and its
// level comes within 10 dB of the loudest tenth of the frames. A `floor` (null: none) lifts
// every band to at least its value first, as a line's noise would. Returns how many frames
// carry features.
std::size_t shapeFeatures(std::span<const Bands> frames, const std::vector<bool>* voiced,
                          const Bands* floor, std::vector<float>& out);
std::size_t shapeFeatures(std::span<const std::vector<float>> frames, const Bands* floor,
                          std::vector<float>& out);

// The level (mean log10 energy of the telephone band) that the loudest tenth of the frames
// reach, counting only those that `voiced` allows (null: all); −∞ when none.
[[nodiscard]] float loudLevel(std::span<const Bands> frames, const std::vector<bool>* voiced);
[[nodiscard]] float loudLevel(std::span<const std::vector<float>> frames);

// The stretch of a recording that the live window resembles most.
struct StretchScore {
    std::size_t offset = 0;  // first frame of the stretch in the recording
    double score = 0;        // cosine of the two feature sequences, −1 … 1
    // The last offset a stretch of the window's length can start at; none known: no limit.
    std::size_t lastOffset = std::numeric_limits<std::size_t>::max();
    // The best score of the stretches that start more than kRivalDistance frames away from
    // `offset`: how well the window would fit elsewhere in the recording. 0 when there is no
    // such stretch or none correlates above 0.
    double rival = 0;
};

// Stretches this many frames (0.2 s) or more apart hold other syllables, not the same one moved.
inline constexpr std::size_t kRivalDistance = 10;

// The best stretch of `print` (features as above, 16 per frame) for the live `window` (the same,
// W frames): the offset whose stretch of W frames has the highest cosine with the window, the
// earliest of equals, and its rival; score 0 at offset 0 when the print is shorter than the window
// or nothing correlates above 0. `dots` is scratch space, kept by the caller between calls.
[[nodiscard]] StretchScore bestStretch(std::span<const float> window, std::span<const float> print,
                                       std::vector<float>& dots);

// The same by the straightforward method, every dot product in double: the reference that
// bestStretch is tested and measured against.
[[nodiscard]] StretchScore bestStretchDirect(std::span<const float> window,
                                             std::span<const float> print);

}  // namespace quorvane::detect
