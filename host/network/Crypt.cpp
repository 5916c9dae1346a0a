/*
 * Provides the key agreement, keyed hash, DES and text encodings of a message handshake. Keys
 * travel as 8-byte little-endian strings, which bytes_to_long and long_to_bytes convert for the
 * 64-bit arithmetic. DhExchange turns a private key into a public value, DhSecret combines that
 * value with the other side's private key, and Hmac64 mixes two such keys into a 64-bit digest.
 * DES encryption and decryption share one block routine and differ in the order of the round keys.
 * Apart from the DES tables, built once on first use, the code here keeps no state of its own
 * between calls.
 */
#include "host/network/Crypt.h"

#include <openssl/rand.h>

#include <bit>
#include <stdexcept>

#include "engine/log/Log.h"
#include "host/network/Base64.h"

namespace {

// --- MD5 (RFC 1321) ------------------------------------------------------------------

// clang-format off
// Per-step additive constants, floor(abs(sin(i + 1)) * 2^32).
constexpr std::array<uint32_t, 64> k = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Per-step left-rotation amounts, one row per round.
constexpr std::array<int, 64> r = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5,  9, 14, 20, 5,  9, 14, 20, 5,  9, 14, 20, 5,  9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};
// clang-format on

// --- DES (FIPS 46-3) -----------------------------------------------------------------
// Bit positions in these tables count from 1 at the most significant bit, as published.

// clang-format off
// The eight S-boxes, four rows of sixteen each.
constexpr uint8_t kS[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11},
};

// Permutation of the S-box outputs.
constexpr uint8_t kP[32] = {
    16,  7, 20, 21, 29, 12, 28, 17,  1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9, 19, 13, 30,  6, 22, 11,  4, 25,
};

// Permuted choice 1: the 56 key bits kept, the C half first, then the D half.
constexpr uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17,  9,  1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27, 19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,  7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29, 21, 13,  5, 28, 20, 12,  4,
};

// Permuted choice 2: the 48 bits of a round key taken from the 56 of C and D.
constexpr uint8_t kPC2[48] = {
    14, 17, 11, 24,  1,  5,  3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8, 16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};
// clang-format on

// Left rotations of C and D before each round.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The block halves are kept rotated left by one bit between the initial and the final
// permutation, so that each S-box's six expanded input bits sit contiguously in a byte
// of either the half itself or the half rotated right by four. SB1..SB8 map those six
// bits (in the published order) straight to the P-permuted S-box output in the same
// rotated layout, which makes a round eight table lookups.
struct DesTables {
    // Indexed by box (0 for S1), then by the six input bits; the bits set by different boxes do
    // not overlap.
    uint32_t SB[8][64];
};

DesTables BuildDesTables() {
    DesTables t{};
    for (int box = 0; box < 8; ++box) {
        for (uint32_t in = 0; in < 64; ++in) {
            // The outer two bits select the row and the middle four the column. Input 45 (101101)
            // gives row 3, column 6, which is 1 in S1.
            const uint32_t row = ((in >> 4) & 2) | (in & 1);
            const uint32_t col = (in >> 1) & 15;
            // S1 fills the top four bits and S8 the lowest four, the order in which kP numbers
            // them.
            const uint32_t sOut = uint32_t{kS[box][row * 16 + col]} << (28 - 4 * box);
            uint32_t permuted = 0;
            for (int j = 0; j < 32; ++j) {
                // Position p counted from the top is reached by a shift of 32 - p. The 1 from S1
                // above sits at position 4, which kP sends to position 31, value 2; the rotation
                // below makes the entry 4.
                if ((sOut >> (32 - kP[j])) & 1) {
                    permuted |= 1u << (31 - j);
                }
            }
            t.SB[box][in] = std::rotl(permuted, 1);
        }
    }
    return t;
}

const DesTables& Des() {
    // A function-local static is initialised once even when several threads arrive together, and
    // is read-only afterwards.
    static const DesTables tables = BuildDesTables();
    return tables;
}

// The initial permutation as a swap network, leaving both halves rotated left by one.
void InitialPermutation(uint32_t& x, uint32_t& y) {
    // Each step swaps bit groups between the halves: t marks where they differ, and XORing it into
    // both exchanges them. With x = 0xF0 and y = 0, t is 0x0F, leaving x = 0 and y = 0x0F.
    uint32_t t = ((x >> 4) ^ y) & 0x0F0F0F0F;
    y ^= t;
    x ^= t << 4;
    t = ((x >> 16) ^ y) & 0x0000FFFF;
    y ^= t;
    x ^= t << 16;
    t = ((y >> 2) ^ x) & 0x33333333;
    x ^= t;
    y ^= t << 2;
    t = ((y >> 8) ^ x) & 0x00FF00FF;
    x ^= t;
    y ^= t << 8;
    // Rotating y before the last swap and x after it leaves both halves in the layout the SB
    // tables expect.
    y = std::rotl(y, 1);
    t = (x ^ y) & 0xAAAAAAAA;
    y ^= t;
    x ^= t;
    x = std::rotl(x, 1);
}

// The exact inverse of InitialPermutation.
void FinalPermutation(uint32_t& x, uint32_t& y) {
    // Each swap is its own inverse, so undoing the permutation means running the same steps
    // backwards with right rotations. A change to one function needs the mirrored change in the
    // other.
    x = std::rotr(x, 1);
    uint32_t t = (x ^ y) & 0xAAAAAAAA;
    x ^= t;
    y ^= t;
    y = std::rotr(y, 1);
    t = ((y >> 8) ^ x) & 0x00FF00FF;
    x ^= t;
    y ^= t << 8;
    t = ((y >> 2) ^ x) & 0x33333333;
    x ^= t;
    y ^= t << 2;
    t = ((x >> 16) ^ y) & 0x0000FFFF;
    y ^= t;
    x ^= t << 16;
    t = ((x >> 4) ^ y) & 0x0F0F0F0F;
    y ^= t;
    x ^= t << 4;
}

// One Feistel round: out ^= f(in, round key), the round key being sk[0], sk[1].
void Round(const DesTables& d, const uint32_t* sk, uint32_t in, uint32_t& out) {
    // The first key word serves S2, S4, S6 and S8, whose input bits already lie in the low six
    // bits of each byte. The mask drops the two bits per byte that belong to neighbouring boxes.
    uint32_t t = sk[0] ^ in;
    out ^= d.SB[7][t & 0x3F] ^ d.SB[5][(t >> 8) & 0x3F] ^ d.SB[3][(t >> 16) & 0x3F] ^
           d.SB[1][(t >> 24) & 0x3F];
    // The rotation by four brings the inputs of S1, S3, S5 and S7 into the same places.
    t = sk[1] ^ std::rotr(in, 4);
    out ^= d.SB[6][t & 0x3F] ^ d.SB[4][(t >> 8) & 0x3F] ^ d.SB[2][(t >> 16) & 0x3F] ^
           d.SB[0][(t >> 24) & 0x3F];
}

const uint8_t* DesKey(Crypt::ByteView sec_key) {
    // The key schedule reads eight bytes through a bare pointer, so the length has to be checked
    // here. Bytes after the eighth are ignored.
    if (sec_key.size() < 8) {
        throw std::invalid_argument("Crypt: a DES key needs 8 bytes, got " +
                                    std::to_string(sec_key.size()));
    }
    return sec_key.data();
}

void ReverseSchedule(Crypt::KeySchedule& sk) {
    // Swaps whole round keys, two words at a time, from the outside in: words 0 and 1 with 30 and
    // 31, finally 14 and 15 with 16 and 17. The words within a pair keep their order because Round
    // gives them different boxes.
    for (size_t i = 0; i < 16; i += 2) {
        std::swap(sk[i], sk[30 - i]);
        std::swap(sk[i + 1], sk[31 - i]);
    }
}

constexpr std::string_view kZeroKey = "Invalid key, Can't be 0";

}  // namespace

// --- Key conversion ------------------------------------------------------------------

uint64_t Crypt::bytes_to_long(ByteView x) {
    if (x.size() != 8) {
        engine::log::Error("Invalid uint64 key");
        // A short key must throw, since the loop below reads x[7]. A longer one is logged and its
        // first eight bytes are used.
        if (x.size() < 8) {
            throw std::invalid_argument("Crypt: a 64-bit key needs 8 bytes, got " +
                                        std::to_string(x.size()));
        }
    }
    uint64_t v = 0;
    // Goes from the last byte to the first, so x[0] ends up lowest whatever the host order: bytes
    // 0, 1 and six zeros give 256.
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | x[i];
    }
    return v;
}

Crypt::Bytes Crypt::long_to_bytes(uint64_t val) {
    Bytes out(8);
    for (size_t i = 0; i < 8; ++i) {
        // Lowest byte first, the exact inverse of bytes_to_long.
        out[i] = static_cast<uint8_t>(val >> (8 * i));
    }
    return out;
}

Crypt::Bytes Crypt::RandomKey() {
    Bytes key(8);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        throw std::runtime_error("Crypt: the secure random source failed");
    }
    // Guarantees a non-zero key. If the XOR of the bytes is non-zero, some byte is too; if it is
    // zero, setting a bit in key[0] makes that byte non-zero. For example 2, 2 and six zeros
    // becomes 3, 2 and six zeros.
    uint8_t x = 0;
    for (uint8_t b : key) {
        x ^= b;
    }
    if (x == 0) {
        key[0] |= 1;
    }
    return key;
}

// --- Diffie-Hellman ------------------------------------------------------------------

uint64_t Crypt::mul_mod_p(uint64_t a, uint64_t b) {
    // The product of two 64-bit values can need 128 bits, so it is widened before the
    // multiplication; a 64-bit product would wrap and give a wrong remainder.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % P);
}

uint64_t Crypt::pow_mod_p(uint64_t a, uint64_t b) {
    if (b == 0) {
        return 1;
    }
    if (b == 1) {
        // Ends the recursion and returns the base as it was passed, without a reduction of its
        // own.
        return a;
    }
    // Square and multiply: halve the exponent, square the result, and multiply by a once more if
    // the exponent was odd. For b = 13 the exponents run 13, 6, 3, 1 on the way down, and a, a^3,
    // a^6, a^13 come back. The depth is at most 64 calls.
    uint64_t t = pow_mod_p(a, b >> 1);
    t = mul_mod_p(t, t);
    if (b & 1) {
        t = mul_mod_p(t, a);
    }
    return t;
}

uint64_t Crypt::powmodp(uint64_t a, uint64_t b) {
    if (a > P) {
        a -= P;
    }
    return pow_mod_p(a, b);
}

Crypt::Bytes Crypt::DhExchange(ByteView key) {
    const uint64_t exponent = bytes_to_long(key);
    // A zero exponent is logged but does not end the function; powmodp then yields 1.
    if (exponent == 0) {
        engine::log::Error(kZeroKey);
    }
    return long_to_bytes(powmodp(G, exponent));
}

Crypt::Bytes Crypt::DhSecret(ByteView key1, ByteView key2) {
    const uint64_t a = bytes_to_long(key1);
    const uint64_t b = bytes_to_long(key2);
    if (a == 0 || b == 0) {
        engine::log::Error(kZeroKey);
    }
    // key1 is the base, the other side's public value, and key2 the exponent, one's own private
    // key. Both sides reach the same number because (G^a)^b equals (G^b)^a modulo P; swapping the
    // arguments breaks that.
    return long_to_bytes(powmodp(a, b));
}

// --- Keyed hash ----------------------------------------------------------------------

void Crypt::digest_md5(const std::array<uint32_t, 16>& w, std::array<uint32_t, 4>& result) {
    // Runs the 64 MD5 steps over one block and returns the registers as they stand. The starting
    // values are not added back and no length padding is applied, so a library MD5 of the same 64
    // bytes gives a different result and cannot replace this.
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits all sixteen words in its own order: this one starts 1, 6, 11, 0,
            // the next 5, 8, 11, 14 and the last 0, 7, 14, 5.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The registers shift by one place per step. The old d is saved first, and b is updated
        // last because its sum still needs the old a; the additions rely on unsigned wrap-around.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + std::rotl(a + f + k[i] + w[g], r[i]);
        a = next;
    }
    result = {a, b, c, d};
}

uint64_t Crypt::hmac(uint64_t x, uint64_t y) {
    const auto xh = static_cast<uint32_t>(x >> 32), xl = static_cast<uint32_t>(x);
    const auto yh = static_cast<uint32_t>(y >> 32), yl = static_cast<uint32_t>(y);
    std::array<uint32_t, 16> w;
    // Four copies of the two values, high halves first, fill the whole block. The order of x and y
    // matters, so both sides have to pass them alike.
    for (size_t i = 0; i < 16; i += 4) {
        w[i] = xh;
        w[i + 1] = xl;
        w[i + 2] = yh;
        w[i + 3] = yl;
    }
    std::array<uint32_t, 4> res;
    digest_md5(w, res);
    // Folds the 128-bit digest to 64 bits by XORing neighbouring words.
    return (uint64_t{res[0] ^ res[1]} << 32) | (res[2] ^ res[3]);
}

Crypt::Bytes Crypt::Hmac64(ByteView key1, ByteView key2) {
    const uint64_t x = bytes_to_long(key1);
    const uint64_t y = bytes_to_long(key2);
    if (x == 0 || y == 0) {
        engine::log::Error(kZeroKey);
    }
    return long_to_bytes(hmac(x, y));
}

// --- DES -----------------------------------------------------------------------------

uint32_t Crypt::GET_UINT32(const uint8_t* val, size_t i) {
    // Most significant byte first, as DES numbers its bits. Each byte is widened to unsigned
    // before shifting, because a byte of 128 or more moved up by 24 would not fit a signed int.
    // The caller guarantees four readable bytes at i.
    return (uint32_t{val[i]} << 24) | (uint32_t{val[i + 1]} << 16) | (uint32_t{val[i + 2]} << 8) |
           uint32_t{val[i + 3]};
}

void Crypt::PUT_UINT32(uint32_t n, uint8_t* b, size_t i) {
    b[i] = static_cast<uint8_t>(n >> 24);
    b[i + 1] = static_cast<uint8_t>(n >> 16);
    b[i + 2] = static_cast<uint8_t>(n >> 8);
    b[i + 3] = static_cast<uint8_t>(n);
}

void Crypt::des_main_ks(KeySchedule& SK, const uint8_t* key) {
    // Places bit 1 of the published numbering at the top of the word, so position p is read with a
    // shift of 64 - p. Positions 8, 16 and so on up to 64 are absent from kPC1, so the lowest bit
    // of each key byte has no effect.
    const uint64_t k64 = (uint64_t{GET_UINT32(key, 0)} << 32) | GET_UINT32(key, 4);
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | ((k64 >> (64 - kPC1[i])) & 1);
        d = (d << 1) | ((k64 >> (64 - kPC1[28 + i])) & 1);
    }
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        // A rotation within 28 bits; the mask removes what the left shift pushes beyond them. The
        // shifts add up from round to round, so the rounds must be computed in order.
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const uint64_t cd = (uint64_t{c} << 28) | d;
        uint64_t sub = 0;
        for (int j = 0; j < 48; ++j) {
            sub = (sub << 1) | ((cd >> (56 - kPC2[j])) & 1);
        }
        // Six bits per S-box, S1 first; laid out to meet the rotated block half in Round.
        uint32_t chunk[8];
        for (int j = 0; j < 8; ++j) {
            chunk[j] = static_cast<uint32_t>(sub >> (42 - 6 * j)) & 0x3F;
        }
        // Even-numbered boxes go in the first word and odd-numbered ones in the second, matching
        // the two lookup groups in Round.
        SK[2 * round] = (chunk[1] << 24) | (chunk[3] << 16) | (chunk[5] << 8) | chunk[7];
        SK[2 * round + 1] = (chunk[0] << 24) | (chunk[2] << 16) | (chunk[4] << 8) | chunk[6];
    }
}

void Crypt::des_crypt(const KeySchedule& SK, const uint8_t* input, size_t input_index,
                      uint8_t* output, size_t output_index) {
    const DesTables& d = Des();
    // Both halves are loaded before anything is stored, so input and output may be the same block.
    // The order of the schedule alone decides between encryption and decryption.
    uint32_t x = GET_UINT32(input, input_index);
    uint32_t y = GET_UINT32(input, input_index + 4);
    InitialPermutation(x, y);
    for (size_t i = 0; i < 32; i += 4) {
        // Two rounds per pass with the halves trading roles, which saves exchanging them after
        // each round.
        Round(d, &SK[i], y, x);
        Round(d, &SK[i + 2], x, y);
    }
    // The halves are passed in swapped order because DES exchanges them once more after the last
    // round.
    FinalPermutation(y, x);
    PUT_UINT32(y, output, output_index);
    PUT_UINT32(x, output, output_index + 4);
}

Crypt::Bytes Crypt::DesEncode(ByteView sec_key, ByteView text) {
    KeySchedule sk;
    des_main_ks(sk, DesKey(sec_key));
    const size_t n = text.size();
    // Padding is always added, so a whole number of blocks gains another: 5 bytes give 8, 8 give
    // 16, and empty text gives 8.
    Bytes out((n + 8) & ~size_t{7});
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        des_crypt(sk, text.data(), i, out.data(), i);
    }
    uint8_t last[8] = {};
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), last);
    // At most seven bytes are left over, so there is room for the 0x80 marker; the zeros after it
    // come from the initialiser. DesDecode looks for exactly this ending.
    last[n - i] = 0x80;
    des_crypt(sk, last, 0, out.data(), i);
    return out;
}

std::optional<Crypt::Bytes> Crypt::DesDecode(ByteView sec_key, ByteView text) {
    // Taken before the length check, so a short key throws even when the text would be rejected
    // with nullopt.
    const uint8_t* key = DesKey(sec_key);
    const size_t n = text.size();
    if (n == 0 || n % 8 != 0) {
        engine::log::Error("Invalid des crypt text length");
        return std::nullopt;
    }
    KeySchedule sk;
    des_main_ks(sk, key);
    ReverseSchedule(sk);
    Bytes out(n);
    for (size_t i = 0; i < n; i += 8) {
        des_crypt(sk, text.data(), i, out.data(), i);
    }
    size_t padding = 1;
    // Counts the trailing zeros plus the marker, looking no further than the last block. A block
    // ending in 0x80, 0, 0 gives 3, and those three bytes are cut off.
    while (padding <= 8 && out[n - padding] == 0) {
        ++padding;
    }
    // The range test has to come first: with padding at 9 and a single block, n - padding would
    // wrap below zero.
    if (padding > 8 || out[n - padding] != 0x80) {
        engine::log::Error("Invalid des crypt text");
        return std::nullopt;
    }
    out.resize(n - padding);
    return out;
}

// --- String hash and encoders --------------------------------------------------------

Crypt::Bytes Crypt::HashKey(ByteView str) {
    uint32_t h1 = 5381;
    uint32_t h2 = 1315423911;
    // Two independent 32-bit hashes run over the same bytes, both relying on unsigned wrap-around.
    // Empty input leaves the starting values.
    for (uint8_t c : str) {
        h1 = h1 * 33 + c;
        h2 ^= (h2 << 5) + c + (h2 >> 2);
    }
    Bytes out(8);
    for (size_t i = 0; i < 4; ++i) {
        // The first hash fills bytes 0 to 3 and the second 4 to 7, each lowest byte first. For the
        // single byte 97, h1 is 177670 and is stored as 06 B6 02 00.
        out[i] = static_cast<uint8_t>(h1 >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(h2 >> (8 * i));
    }
    return out;
}

Crypt::Bytes Crypt::SecB64Encode(ByteView bytes) {
    // Uses the shared codec, so the text depends on the alphabet set at the time of the call, and
    // both ends need the same one.
    return Base64::Inst().Encode(bytes.span());
}

Crypt::Bytes Crypt::SecB64Decode(ByteView bytes) {
    return Base64::Inst().Decode(bytes.span());
}

std::string Crypt::HexEncode(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    // The line feed is part of the result: bytes 0A FF give "0AFF" plus a line feed, and empty
    // input gives the line feed alone.
    out += '\n';
    return out;
}

std::string Crypt::ByteToAsciiString(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        // One character per byte, but not reversible: bytes 72 and 200 become "H?".
        out += b < 128 ? static_cast<char>(b) : '?';
    }
    return out;
}
