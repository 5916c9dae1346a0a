/*
 * Checks the key hash and the text encodings of Crypt: hex, ASCII with replacement, and Base64.
 * The hash and hex tests compare with fixed or separately built strings, while the Base64 test
 * compares with the Base64 class and also decodes back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/network/Base64.h"
#include "host/network/Crypt.h"
#include "tests/unit/host/network/crypt/CryptTestSupport.h"

namespace {

using crypt_test::Bytes;
using crypt_test::Hex;

// The first four bytes are djb2, lowest byte first. It starts at 5381, or 0x1505, which the empty
// text leaves as 05 15 00 00; for "a" it is 5381 * 33 + 97 = 177670, or 0x2B606, hence 06 B6 02
// 00.
TEST(CryptHashKey, IsDjb2ThenJsHashLittleEndian) {
    // Expected values computed independently with 32-bit arithmetic in Python.
    const std::pair<std::string, const char*> cases[] = {
        {"", "05 15 00 00 A7 C6 67 4E"},
        {"a", "06 B6 02 00 4D 00 F5 AE"},
        {"hello", "99 30 92 0F CB EF 18 67"},
        {std::string("\xFF\x00\x80", 3), "24 F0 8A 0B C5 9D 9E 1A"},  // bytes are unsigned
        {"The quick brown fox jumps over the lazy dog", "DE 38 CC 34 38 FE EF DF"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Crypt::HashKey(text), Hex(expected)) << text;
        EXPECT_EQ(Crypt::HashKey(Bytes(text.begin(), text.end())), Hex(expected)) << text;
    }
}

TEST(CryptHexEncode, IsUpperCaseTwoDigitsPerByteAndALineFeed) {
    EXPECT_EQ(Crypt::HexEncode(Hex("0A FF")), "0AFF\n");
    EXPECT_EQ(Crypt::HexEncode(Bytes{}), "\n");
    Bytes all(256);
    std::string expected;
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", i);
        expected += digits;
    }
    EXPECT_EQ(Crypt::HexEncode(all), expected + "\n");
}

TEST(CryptByteToAsciiString, KeepsSevenBitBytesAndMarksTheRest) {
    // The length of 7 keeps the zero byte inside the expected string. 0x7F is the highest byte
    // kept; 80 and FF each become a question mark.
    EXPECT_EQ(Crypt::ByteToAsciiString(Hex("41 7A 00 7F 80 FF 20")), std::string("Az\0\x7F?? ", 7));
    EXPECT_EQ(Crypt::ByteToAsciiString(Bytes{}), "");
}

TEST(CryptSecB64, IsTheSystemBase64) {
    const Bytes data = Hex("00 01 02 FB FC FD FE FF 80");
    // Prefixes of 0 to 9 bytes include each remainder modulo 3, and so each Base64 padding case.
    for (size_t n = 0; n <= data.size(); ++n) {
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        const Bytes encoded = Crypt::SecB64Encode(part);
        EXPECT_EQ(encoded, Base64::Inst().Encode(part));
        EXPECT_EQ(Crypt::SecB64Decode(encoded), part);
    }
    // Script strings are taken as their bytes.
    EXPECT_EQ(Crypt::SecB64Encode(std::string("foobar")),
              Base64::Inst().Encode(Bytes{'f', 'o', 'o', 'b', 'a', 'r'}));
}

}  // namespace
