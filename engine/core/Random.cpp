#include "engine/core/Random.h"

namespace engine {

std::mt19937_64& Random::Engine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

void Random::Seed(std::uint64_t seed) {
    Engine().seed(seed);
}

int Random::Range(int min, int max) {
    if (min == max) {
        return min;
    }
    // Drawn as 64-bit so that the span of the whole int range does not overflow.
    const std::int64_t low = min < max ? std::int64_t{min} : std::int64_t{max} + 1;
    const std::int64_t high = min < max ? std::int64_t{max} - 1 : std::int64_t{min};
    std::uniform_int_distribution<std::int64_t> dist(low, high);
    return static_cast<int>(dist(Engine()));
}

double Random::Value() {
    // 53 random bits over 2^53 - 1 steps, so both 0 and 1 can come out.
    constexpr std::uint64_t kSteps = (std::uint64_t{1} << 53) - 1;
    const std::uint64_t bits = Engine()() >> 11;
    return static_cast<double>(bits) / static_cast<double>(kSteps);
}

double Random::Range(double min, double max) {
    return min + (max - min) * Value();
}

}  // namespace engine
