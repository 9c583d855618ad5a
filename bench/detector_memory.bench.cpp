#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "bench_inputs.hpp"

// Every allocation of this program goes through these, so the heap a detector holds can be
// counted. Single-threaded: the benchmarks below run on one thread.
namespace {

constexpr std::size_t kHeader = alignof(std::max_align_t);
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* allocate(std::size_t size) {
    void* const block = std::malloc(size + kHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    liveBytes += size;
    peakBytes = std::max(peakBytes, liveBytes);
    return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    void* const block = static_cast<char*>(pointer) - kHeader;
    liveBytes -= *static_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer);
}

namespace quorvane::detect {
namespace {

// A detector after 16 s of speech-like audio: its 15 s history is full. "bytes" is the object
// plus the heap it holds; "match_peak" the most heap one MatchFingerprints call with twenty
// 12 s fingerprints adds while it runs.
void DetectorMemory(benchmark::State& state) {
    const auto prints = bench::randomFingerprints(20, 600);
    std::size_t held = 0;
    std::size_t matchPeak = 0;
    for (auto _ : state) {
        const std::size_t before = liveBytes;
        const auto d = std::make_unique<Detector>(bench::fullDetector());
        held = liveBytes - before;  // the object itself is on the heap too
        const std::size_t idle = liveBytes;
        peakBytes = idle;
        benchmark::DoNotOptimize(d->MatchFingerprints(prints));
        matchPeak = peakBytes - idle;
    }
    state.counters["bytes"] = static_cast<double>(held);
    state.counters["match_peak"] = static_cast<double>(matchPeak);
}

BENCHMARK(DetectorMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorvane::detect

BENCHMARK_MAIN();
