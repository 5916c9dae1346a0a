#pragma once

#include <algorithm>
#include <chrono>

// The shortest wall time, in seconds, of `rounds` runs of `f`: what the comparison programs
// that time by hand (outside Google Benchmark's loop) divide to print their ratios.
template <class F>
double Best(int rounds, F f) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}
