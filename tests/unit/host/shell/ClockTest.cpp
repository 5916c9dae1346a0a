/*
 * Tests the conversion of a device clock reading to milliseconds, seconds and whole seconds, and
 * of a time in seconds to a local date. The clock is either frozen at a known instant or compared
 * with the system clock, and the time zone is switched for the length of a block.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "UtilFixture.h"

namespace {

using Corvane::DeviceClock;
using Corvane::Util;

// Sets the process's time zone for one test.
class ScopedZone {
  public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. tzset
    // makes the C library take up the change, which affects the whole process.
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Empty when TZ was not set at all, so that the destructor unsets it instead of leaving an
    // empty value.
    std::optional<std::string> saved_;
};

TEST_F(UtilTest, TimeFunctionsReadOneInstantInTheirUnits) {
    // 2021-01-01 00:00:00.1234567 UTC in 100 ns ticks.
    const std::int64_t ticks = 1609459200LL * 10'000'000 + 1'234'567;
    DeviceClock::FreezeForTests(ticks);
    // The fraction of 0.1234567 s is cut to 123 ms here, kept in the seconds as a double, and
    // dropped from the Unix time.
    EXPECT_EQ(Util::GetMilliSeconds(), 1609459200123LL);
    EXPECT_DOUBLE_EQ(Util::GetSkynetSeconds(), 1609459200.1234567);
    EXPECT_EQ(Util::GetUnixTime(), 1609459200.0);
    EXPECT_EQ(Util::GetUnixTime(), std::floor(Util::GetSkynetSeconds()));
}

TEST_F(UtilTest, TheDeviceClockIsTheWallClock) {
    using namespace std::chrono;
    // The two readings enclose the calls under test, which needs a clock that is not frozen.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t ms = Util::GetMilliSeconds();
    const double seconds = Util::GetSkynetSeconds();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    EXPECT_GE(seconds, before / 1000.0 - 0.001);
    // The later reading is cut to whole milliseconds, so the true time may lie up to 0.001 s above
    // it.
    EXPECT_LE(seconds, after / 1000.0 + 0.001);
}

TEST_F(UtilTest, DateTimeIsTheLocalTimeOfTheInstant) {
    {
        // In a POSIX zone string the sign counts westwards, so -8 means eight hours ahead of UTC.
        ScopedZone zone("CST-8");  // UTC+8 all year
        const Util::DateTime t = Util::GetDateTime(0);
        EXPECT_EQ(t.year, 1970);
        EXPECT_EQ(t.month, 1);
        EXPECT_EQ(t.day, 1);
        EXPECT_EQ(t.hour, 8);
        EXPECT_EQ(t.dayOfWeek, 4);                                  // a Thursday
        const Util::DateTime u = Util::GetDateTime(1609459200.25);  // 2021-01-01 00:00:00.25 UTC
        EXPECT_EQ(u.year, 2021);
        EXPECT_EQ(u.hour, 8);
        EXPECT_EQ(u.millisecond, 250);
        EXPECT_EQ(u.dayOfYear, 1);
    }
    {
        // Daylight saving applies at the instant shown, not as it was in 1970.
        ScopedZone zone("EST5EDT,M3.2.0,M11.1.0");
        // Midnight UTC on 1 January is 19:00 on the evening before.
        EXPECT_EQ(Util::GetDateTime(1609459200).hour, 19);            // winter: UTC-5
        const Util::DateTime summer = Util::GetDateTime(1625097600);  // 2021-07-01 00:00 UTC
        EXPECT_EQ(summer.day, 30);
        EXPECT_EQ(summer.hour, 20);  // UTC-4
    }
    // Values that no calendar date can represent are refused, and NaN is among them.
    EXPECT_THROW(Util::GetDateTime(1e300), std::out_of_range);
    EXPECT_THROW(Util::GetDateTime(std::nan("")), std::out_of_range);
}

}  // namespace
