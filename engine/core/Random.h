#pragma once

#include <cstdint>
#include <random>

namespace engine {

// The engine's random number generator: one process-wide stream, seeded from the
// system's entropy at start and re-seedable, so a test that seeds it sees the same
// numbers on every run. Main thread only.
class Random {
  public:
    static void Seed(std::uint64_t seed);

    // Uniform in [min, max): max is never returned unless it equals min. With min > max
    // the range is (max, min].
    static int Range(int min, int max);
    // Uniform in [min, max], both ends included (in either order).
    static double Range(double min, double max);
    // Uniform in [0, 1], both ends included.
    static double Value();

  private:
    static std::mt19937_64& Engine();
};

}  // namespace engine
