/*
 * Checks Converter's byte-order conversions by looking at the bytes a converted value holds in
 * memory, and by undoing a conversion through a second one.
 */
#include "host/network/Converter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using Corvane::Converter;

// The comparison runs to the end of expected, so the list must not be longer than sizeof(T); a
// shorter one would check only the leading bytes.
template <class T>
void ExpectBigEndianBytes(T value, std::initializer_list<uint8_t> expected) {
    const T converted = Converter::GetBigEndian(value);
    uint8_t bytes[sizeof(T)];
    // A byte-swapped float or double is no longer a meaningful number, so its stored bytes are
    // compared and not its value.
    std::memcpy(bytes, &converted, sizeof(T));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes)) << +value;
}

TEST(Converter, BigEndianValuesHoldTheBigEndianBytes) {
    ExpectBigEndianBytes<int32_t>(0x01020304, {1, 2, 3, 4});
    ExpectBigEndianBytes<uint16_t>(0x0102, {1, 2});
    ExpectBigEndianBytes<uint32_t>(0xA1B2C3D4u, {0xA1, 0xB2, 0xC3, 0xD4});
    ExpectBigEndianBytes<int64_t>(0x0102030405060708LL, {1, 2, 3, 4, 5, 6, 7, 8});
    ExpectBigEndianBytes<double>(1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
    // Floats are reordered as their representation, like doubles (1.5 is not an integer).
    ExpectBigEndianBytes<float>(1.5f, {0x3F, 0xC0, 0, 0});
}

TEST(Converter, LittleEndianIsTheIdentityHereAndUndoesBigEndian) {
    // The identity checks below hold on a little-endian host only, so any other host is stopped at
    // compile time.
    static_assert(std::endian::native == std::endian::little);
    EXPECT_EQ(Converter::GetLittleEndian(int32_t{-5}), -5);
    EXPECT_EQ(Converter::GetLittleEndian(uint32_t{7}), 7u);
    EXPECT_EQ(Converter::GetLittleEndian(uint16_t{9}), 9);
    EXPECT_EQ(Converter::GetLittleEndian(2.5), 2.5);
    EXPECT_EQ(Converter::GetBigEndian(Converter::GetBigEndian(int32_t{-5})), -5);
    EXPECT_EQ(Converter::GetBigEndian(Converter::GetBigEndian(0.1)), 0.1);
    EXPECT_EQ(Converter::GetBigEndian(Converter::GetBigEndian(0.1f)), 0.1f);
}

}  // namespace
