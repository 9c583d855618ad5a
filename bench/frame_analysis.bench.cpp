#include <benchmark/benchmark.h>

#include "bench_inputs.hpp"

namespace quorvane::detect {
namespace {

// One second of audio (50 frames) per iteration. "x_realtime" is seconds of audio analysed per
// second of CPU time.
void FrameAnalysis(benchmark::State& state) {
    const auto rate = static_cast<int>(state.range(0));
    Detector d = bench::fullDetector(rate);
    const std::vector<float> second = bench::speechLike(rate, 1.0, 11);
    for (auto _ : state) {
        d.Push(second);
        benchmark::DoNotOptimize(d.lastFrame());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 50,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(FrameAnalysis)->ArgName("rate")->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::detect

BENCHMARK_MAIN();
