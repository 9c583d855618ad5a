#include <benchmark/benchmark.h>

#include "bench_inputs.hpp"
#include "detect/window_match.hpp"

namespace quorvane::detect {
namespace {

constexpr std::size_t kPrintFrames = 600;  // 12 s, the longest cut the page makes

// The straightforward method on the newest window of a full history.
void MatchTwoPass(benchmark::State& state) {
    const Detector d = bench::fullDetector();
    const auto prints =
        bench::randomFingerprints(static_cast<std::size_t>(state.range(0)), kPrintFrames);
    const auto window = d.history().bands().last(75);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bestMatchTwoPass(window, prints));
    }
}

// What the call watch ran under the rules of version 1.2.0.
void MatchProduction(benchmark::State& state) {
    const Detector d = bench::fullDetector();
    const auto prints =
        bench::randomFingerprints(static_cast<std::size_t>(state.range(0)), kPrintFrames);
    if (!bench::windowIsVoice(d)) {
        state.SkipWithError("the newest window is not voice: nothing would be matched");
        return;
    }
    if (d.MatchFingerprints(prints) != bestMatchTwoPass(d.history().bands().last(75), prints)) {
        state.SkipWithError("the production matcher disagrees with the two-pass method");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.MatchFingerprints(prints));
    }
}

// One tick of the call watch with twenty registered announcements under the standard rules:
// each fingerprint's shape features and its best stretch for the live window, and the
// alignment watch. What the call watch runs now.
void Decide(benchmark::State& state) {
    Detector d = bench::fullDetector();
    const auto prints =
        bench::randomFingerprints(static_cast<std::size_t>(state.range(0)), kPrintFrames);
    if (!bench::windowIsVoice(d)) {
        state.SkipWithError("the newest window is not voice: nothing would be matched");
        return;
    }
    (void)d.Decide(false, true, prints, 2.0);
    if (!(d.status().FPScore > 0.0)) {
        state.SkipWithError("the standard rules compared nothing: the window carries no features");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.Decide(false, true, prints, 2.0));
    }
}

BENCHMARK(MatchTwoPass)->ArgName("prints")->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(MatchProduction)
    ->ArgName("prints")
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Decide)->ArgName("prints")->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::detect

BENCHMARK_MAIN();
