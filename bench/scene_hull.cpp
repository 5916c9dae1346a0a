// Corvane.VectorFunction.ConvexHull over random point sets of growing size, beside a plain
// sort of the same points measured in the same run: the hull is the sort around its start
// point plus one scan that pops each point at most once, so its time should grow as
// n log n (the fitted complexity is printed) and stay within a small factor of the sort.
#include "host/scene/VectorFunction.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using engine::Vec3;

std::vector<Vec3> Points(std::int64_t n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::normal_distribution<float> coord(0, 100);
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        points.push_back({coord(rng), 0, coord(rng)});
    }
    return points;
}

void Hull(benchmark::State& state) {
    const std::vector<Vec3> original = Points(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Vec3> points = original;
        state.ResumeTiming();
        std::vector<Vec3> hull = Corvane::VectorFunction::ConvexHull(points);
        benchmark::DoNotOptimize(hull.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Hull)->RangeMultiplier(4)->Range(256, 65536)->Complexity(benchmark::oNLogN);

void SortOnly(benchmark::State& state) {
    const std::vector<Vec3> original = Points(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Vec3> points = original;
        state.ResumeTiming();
        std::sort(points.begin(), points.end(),
                  [](const Vec3& a, const Vec3& b) { return a.x < b.x; });
        benchmark::DoNotOptimize(points.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(SortOnly)->RangeMultiplier(4)->Range(256, 65536)->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
