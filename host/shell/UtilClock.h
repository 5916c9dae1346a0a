#pragma once

#include <cstdint>
#include <optional>

namespace Corvane {

// The device clock behind Util's time functions: the one place the host reads the wall
// clock for scripts. Tests freeze it to check how the functions relate at one instant.
class DeviceClock {
  public:
    // 100-nanosecond ticks since 1970-01-01 00:00 UTC.
    static std::int64_t UnixTicks();
    // A fixed reading for tests; nothing returns to the system clock.
    static void FreezeForTests(std::optional<std::int64_t> ticks);

    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    static constexpr std::int64_t kTicksPerMillisecond = 10'000;
};

}  // namespace Corvane
