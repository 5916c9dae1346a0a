/*
 * Checks how script values become integers and two-decimal floats, how random numbers are drawn,
 * and how the tail of an underscore-separated string is cut out. The conversion tests are tables
 * whose rows pair an input with the expected result; a failure prints the row's index, found by
 * subtracting the table's start from the row's address. Text that is no number must raise
 * invalid_argument, and a value that does not fit must raise out_of_range.
 */
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "UtilFixture.h"
#include "engine/core/Random.h"

namespace {

using binding::Value;
using Corvane::Util;

TEST_F(UtilTest, IntAndLongRoundHalvesToEvenAndParseStrings) {
    struct Case {
        Value in;
        std::int64_t out;
    };
    const std::vector<Case> cases = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {2.4999, 2},
        {2.5001, 3},
        {7.0, 7},
        {Value{}, 0},
        {true, 1},
        {false, 0},
        {std::string("42"), 42},
        {std::string(" -17 "), -17},
        {std::string("+8"), 8},
        {std::string("3.5"), 4},
        {std::string("2.5"), 2},
        {std::string("1e3"), 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Util::Int(c.in), c.out) << "Int of case " << (&c - cases.data());
        EXPECT_EQ(Util::Long(c.in), c.out) << "Long of case " << (&c - cases.data());
    }
    // Integer strings convert exactly, beyond what a double holds.
    EXPECT_EQ(Util::Long(std::string("9007199254740993")), 9007199254740993LL);
    EXPECT_EQ(Util::Long(std::string("-9223372036854775808")),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Util::Int(2147483647.0), 2147483647);
    // Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(Util::Int(-2147483648.0), -2147483647 - 1);
}

TEST_F(UtilTest, ConversionsRefuseWhatIsNotANumberOrOutOfRange) {
    // A plain strtod would take "inf", "nan" and "0x10", and would stop after the 12 of "12abc";
    // here the whole text has to be a decimal number.
    for (const char* bad : {"", "abc", "12abc", "0x10", "inf", "nan", "-", "1 2"}) {
        EXPECT_THROW(Util::Int(std::string(bad)), std::invalid_argument) << bad;
        EXPECT_THROW(Util::Long(std::string(bad)), std::invalid_argument) << bad;
        EXPECT_THROW(Util::Float(std::string(bad)), std::invalid_argument) << bad;
    }
    try {
        Util::Int(std::string("abc"));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Int: \"abc\" is not a number");
    }
    // The range check has to follow the rounding: 2147483647.5 is halfway, and its even neighbour
    // 2147483648 is one above the largest int.
    EXPECT_THROW(Util::Int(2147483647.5), std::out_of_range) << "rounds to 2^31";
    EXPECT_THROW(Util::Int(std::string("3000000000")), std::out_of_range);
    EXPECT_THROW(Util::Long(9.3e18), std::out_of_range);
    EXPECT_THROW(Util::Long(std::string("99999999999999999999")), std::out_of_range);
    // A NaN passed as a number is out of range, while the text "nan" above is not a number.
    EXPECT_THROW(Util::Int(std::nan("")), std::out_of_range);
}

TEST_F(UtilTest, FloatRoundsToTwoDecimalsHalvesToEven) {
    struct Case {
        Value in;
        double out;
    };
    // The halves show the rule: 0.125 x 100 is 12.5 and goes down to 12, while 0.375 x 100 is 37.5
    // and goes up to 38.
    const std::vector<Case> cases = {
        {3.0, 3.0},
        {123456789.0, 123456789.0},
        {0.125, 0.12},
        {0.375, 0.38},
        {1.2345, 1.23},
        {-0.125, -0.12},
        {2.675, 2.68} /* x 100 is exactly 267.5 */,
        {0.1, 0.1},
        {std::string("1.005"), 1.0} /* 1.00499999... */,
        {std::string("7"), 7.0},
        {true, 1.0},
        {Value{}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Util::Float(c.in), c.out) << "case " << (&c - cases.data());
    }
    EXPECT_EQ(Util::Float(1e300), 1e300) << "nothing to round";
}

TEST_F(UtilTest, RandomIntegersExcludeMaxAndRealsIncludeBothEnds) {
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = Util::Random(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 7);
        seen.insert(v);
    }
    // With four possible values, 2000 evenly spread draws practically cannot miss one, so both
    // ends of 3..6 must appear.
    EXPECT_EQ(seen, (std::set<int>{3, 4, 5, 6}));
    EXPECT_EQ(Util::Random(5, 5), 5);
    for (int i = 0; i < 200; ++i) {
        // With the bounds swapped the first argument is still the included one, so the results are
        // 4 to 7.
        const int v = Util::Random(7, 3);
        ASSERT_GT(v, 3);
        ASSERT_LE(v, 7);
        const double r = Util::Random(0.25, 0.75);
        ASSERT_GE(r, 0.25);
        ASSERT_LE(r, 0.75);
    }
    EXPECT_EQ(Util::Random(2.0, 2.0), 2.0);
    // Scripts' whole numbers take the integer form: [0, 1) is always 0.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(Util::Random(0.0, 1.0), 0.0);
    }
    // The whole int range does not overflow.
    const int wide = Util::Random(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // The width of this range is 2^32 - 1, more than an int can hold.
    EXPECT_LT(wide, std::numeric_limits<int>::max());
}

TEST_F(UtilTest, RandomNumbersRepeatForTheSameSeed) {
    // Integer and real draws alternate, so both forms have to follow the seed.
    auto draw = [] {
        std::vector<double> out;
        for (int i = 0; i < 20; ++i) {
            out.push_back(Util::Random(0, 1000));
            out.push_back(Util::Random(0.5, 1.5));
        }
        return out;
    };
    engine::Random::Seed(42);
    const std::vector<double> first = draw();
    engine::Random::Seed(42);
    EXPECT_EQ(draw(), first);
    engine::Random::Seed(43);
    EXPECT_NE(draw(), first);
}

TEST_F(UtilTest, UidIsThePartAfterTheLastUnderscore) {
    EXPECT_EQ(Util::Uid("server_3_10086"), "10086");
    EXPECT_EQ(Util::Uid("10086"), "10086");
    // A trailing underscore leaves an empty part, while a string without one comes back whole.
    EXPECT_EQ(Util::Uid("user_"), "");
    EXPECT_EQ(Util::Uid("_x"), "x");
    EXPECT_EQ(Util::Uid(""), "");
}

}  // namespace
