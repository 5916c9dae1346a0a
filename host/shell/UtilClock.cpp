/*
 * Reads the clock in 100 ns ticks and derives Util's time functions from it. The three
 * current-time readings go through DeviceClock::UnixTicks, so a value set by FreezeForTests
 * governs them together until an empty optional is passed. GetDateTime does not read the clock; it
 * converts the seconds it is given.
 */
#include "host/shell/UtilClock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "host/shell/Util.h"

namespace Corvane {
namespace {

std::optional<std::int64_t>& Frozen() {
    static std::optional<std::int64_t> frozen;
    return frozen;
}

}  // namespace

std::int64_t DeviceClock::UnixTicks() {
    if (Frozen()) {
        return *Frozen();
    }
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void DeviceClock::FreezeForTests(std::optional<std::int64_t> ticks) {
    Frozen() = ticks;
}

std::int64_t Util::GetMilliSeconds() {
    return DeviceClock::UnixTicks() / DeviceClock::kTicksPerMillisecond;
}

double Util::GetSkynetSeconds() {
    return static_cast<double>(DeviceClock::UnixTicks()) /
           static_cast<double>(DeviceClock::kTicksPerSecond);
}

double Util::GetUnixTime() {
    // The integer division comes before the cast and drops the fraction: 15,999,999 ticks give 1.0
    // here and 1.5999999 from GetSkynetSeconds.
    return static_cast<double>(DeviceClock::UnixTicks() / DeviceClock::kTicksPerSecond);
}

Util::DateTime Util::GetDateTime(double unix) {
    // The local time of that instant, in the zone (and daylight-saving rule) in force
    // then, to the millisecond.
    const double whole = std::floor(unix);
    // Checked before the cast to time_t, since converting a double that does not fit an integer
    // type is undefined.
    if (!std::isfinite(unix) || whole < -62135596800.0 || whole > 253402300799.0) {
        throw std::out_of_range("GetDateTime: " + std::to_string(unix) +
                                " is outside the years 1 to 9999");
    }
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        throw std::out_of_range("GetDateTime: " + std::to_string(unix) +
                                " cannot be shown as a local time");
    }
    DateTime out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    // Because `whole` is a floor, the fraction is never negative, even before 1970: -0.25 has
    // whole -1 and fraction 0.75, so 750 ms.
    out.millisecond = static_cast<int>(std::floor((unix - whole) * 1000));
    out.dayOfWeek = local.tm_wday;
    out.dayOfYear = local.tm_yday + 1;
    return out;
}

}  // namespace Corvane
