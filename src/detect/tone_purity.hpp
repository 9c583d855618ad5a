#pragma once

#include <span>

namespace quorvane::detect {

// Whether the strongest bin `peak` of a power spectrum is the only spectral peak of note: no
// other local maximum in `power` (indices 0 … size − 1 are the bins searched) comes within
// 25 dB of it, looking outside ±3 bins of the peak. A telephone tone is one clean line (the
// ringing tone's 16 Hz modulation stays inside the peak's bins); a voiced vowel, however much
// of its energy one harmonic holds, always carries others.
//
// A rival must also stand 12 dB above the spectrum's median bin: a noise floor throws up
// chance maxima in every frame, and near the quietest tones the telephone carries (−45 dBFS
// over a −45 dBFS floor is no tone to anyone, but −40 over −55 is) some come within 25 dB. The
// harmonics of speech stand far above the median.
[[nodiscard]] bool singlePeak(std::span<const double> power, int peak);

}  // namespace quorvane::detect
