#pragma once

#include <span>

namespace quorvane::detect {

// out[h] = Σ x[i]·b[16h + i] over i < x.size(), in float: sixteen partial sums, one per band, each
// taken over the frames in order, then added band 0 to 15. x.size() must be a multiple of 16 and
// b must hold 16·(out.size() − 1) + x.size() values. Processors with AVX2 and FMA take eight
// values at a time and round each product and sum once instead of twice; either way a result
// is within γf(x.size()/16 + 17)·Σ|x[i]·b[16h + i]| of the exact sum (plus float underflow).
void slidingDots(std::span<const float> x, std::span<const float> b, std::span<float> out);

// The two builds that slidingDots chooses between, open to tests so that both are checked on any
// machine. The AVX2 one returns false, leaving `out` alone, where the processor lacks AVX2 or FMA.
void slidingDotsPortable(std::span<const float> x, std::span<const float> b, std::span<float> out);
[[nodiscard]] bool slidingDotsAvx2(std::span<const float> x, std::span<const float> b,
                                   std::span<float> out);

}  // namespace quorvane::detect
