/*
 * Checks the key conversion, Diffie-Hellman exchange and keyed hash of Crypt against known values,
 * algebraic identities and OpenSSL. Keys are eight-byte little-endian vectors, so the conversions
 * are tested first and the later tests use them to build inputs and expected results. The
 * reference functions redo the arithmetic through OpenSSL: ReferencePowMod for the powers,
 * ReferenceCompression for the hash. Log output is part of the behaviour under test and is caught
 * by LogRecorder, which takes over the one log sink, so two recorders must not overlap.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <array>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "host/network/Crypt.h"
#include "tests/unit/host/network/crypt/CryptTestSupport.h"

namespace {

using crypt_test::Bytes;
using crypt_test::Hex;
using crypt_test::LogRecorder;

// Errors() is compared with this whole vector, which demands both the exact text and exactly one
// line.
const std::vector<std::string> kZeroKeyLog = {"Invalid key, Can't be 0"};

// --- Key conversion ------------------------------------------------------------------

TEST(CryptKeys, AreLittleEndianEightByteValues) {
    EXPECT_EQ(Crypt::long_to_bytes(1), Hex("01 00 00 00 00 00 00 00"));
    EXPECT_EQ(Crypt::bytes_to_long(Hex("01 00 00 00 00 00 00 00")), 1u);
    EXPECT_EQ(Crypt::long_to_bytes(0x0102030405060708), Hex("08 07 06 05 04 03 02 01"));
    EXPECT_EQ(Crypt::bytes_to_long(Hex("FF FF FF FF FF FF FF FF")), ~uint64_t{0});
    EXPECT_EQ(Crypt::bytes_to_long(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)),
              0x0102030405060708u);
}

// A nine-byte key logs an error but is still read from its first eight bytes, so the trailing 99
// is dropped and the value is 1. Seven bytes or none cannot fill the value and throw.
TEST(CryptKeys, OtherLengthsLogAndShortOnesThrow) {
    {
        // The inner scope ends this recorder before the next one is built, because its destructor
        // clears the sink no matter who installed it.
        LogRecorder log;
        EXPECT_EQ(Crypt::bytes_to_long(Hex("01 00 00 00 00 00 00 00 99")), 1u);
        EXPECT_EQ(log.Errors(), std::vector<std::string>{"Invalid uint64 key"});
    }
    LogRecorder log;
    const Bytes shortKey(7, 1);
    EXPECT_THROW(Crypt::bytes_to_long(shortKey), std::invalid_argument);
    EXPECT_THROW(Crypt::bytes_to_long(Bytes{}), std::invalid_argument);
    EXPECT_THROW(Crypt::DhExchange(shortKey), std::invalid_argument);
    // The first key is valid here, so the throw must come from the check on the second.
    EXPECT_THROW(Crypt::DhSecret(Crypt::long_to_bytes(2), shortKey), std::invalid_argument);
    EXPECT_THROW(Crypt::Hmac64(shortKey, Crypt::long_to_bytes(2)), std::invalid_argument);
}

TEST(CryptKeys, RandomKeysAreEightNonZeroBytes) {
    std::set<Bytes> seen;
    for (int i = 0; i < 2000; ++i) {
        const Bytes key = Crypt::RandomKey();
        ASSERT_EQ(key.size(), 8u);
        ASSERT_NE(Crypt::bytes_to_long(key), 0u);
        seen.insert(key);
    }
    // Among 2000 uniform 64-bit values a repeat has odds of about 1 in 10^13, so a smaller set
    // points to the generator and not to bad luck.
    EXPECT_EQ(seen.size(), 2000u);
}

// --- Diffie-Hellman ------------------------------------------------------------------

// base^exponent mod P through OpenSSL's big numbers.
uint64_t ReferencePowMod(uint64_t base, uint64_t exponent) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *a = BN_new(), *e = BN_new(), *m = BN_new(), *r = BN_new();
    BN_set_word(a, base);
    BN_set_word(e, exponent);
    BN_set_word(m, Crypt::P);
    // BN_mod_exp reduces the base itself, so bases at or above P can be passed as they are. The
    // remainder is below P and therefore fits the 64-bit word read back next.
    BN_mod_exp(r, a, e, m, ctx);
    const uint64_t out = BN_get_word(r);
    BN_free(a);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

TEST(CryptDh, ModulusIsTheLargestPrimeBelowTwoToThe64) {
    BIGNUM* p = BN_new();
    BN_set_word(p, Crypt::P);
    // BN_check_prime gives 1 for a prime, 0 for a composite and -1 on error, hence the comparison
    // with 1 instead of a truth test.
    EXPECT_EQ(BN_check_prime(p, nullptr, nullptr), 1);
    BN_free(p);
    // ~0 is 2^64 - 1, so P is 2^64 - 59, or 0xFFFFFFFFFFFFFFC5.
    EXPECT_EQ(Crypt::P, ~uint64_t{0} - 58);
}

TEST(CryptDh, ExchangeOfOneIsTheGenerator) {
    EXPECT_EQ(Crypt::DhExchange(Crypt::long_to_bytes(1)), Hex("05 00 00 00 00 00 00 00"));
    // 5^2 = 25 = 0x19, still far below P, so no reduction takes part.
    EXPECT_EQ(Crypt::DhExchange(Crypt::long_to_bytes(2)), Hex("19 00 00 00 00 00 00 00"));
}

TEST(CryptDh, PowersMatchOpenSslBigNumbers) {
    std::mt19937_64 rng(7);
    // With P = 2^64 - 59, a base of P + 1 reduces to 1, ~0 to 58 and P itself to 0, while 2^64
    // leaves 59. (P - 1)^3 is (-1)^3, which is P - 1.
    std::vector<std::pair<uint64_t, uint64_t>> cases = {
        {5, Crypt::P - 1},  // Fermat: 1
        {Crypt::P - 1, 2},  // (-1)^2 = 1
        {Crypt::P - 1, 3},
        {Crypt::P + 1, 12345},  // bases above P are reduced first
        {~uint64_t{0}, ~uint64_t{0}},
        {Crypt::P, 2},
        {2, 64},
        {3, 1}};
    for (int i = 0; i < 300; ++i) {
        // Setting the lowest bit keeps the exponent from being zero; zero keys log an error and
        // have their own test below.
        cases.emplace_back(rng(), rng() | 1);
    }
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(std::to_string(a) + "^" + std::to_string(b));
        EXPECT_EQ(Crypt::powmodp(a, b), ReferencePowMod(a, b));
        EXPECT_EQ(Crypt::DhSecret(Crypt::long_to_bytes(a), Crypt::long_to_bytes(b)),
                  Crypt::long_to_bytes(ReferencePowMod(a, b)));
        EXPECT_EQ(Crypt::DhExchange(Crypt::long_to_bytes(b)),
                  Crypt::long_to_bytes(ReferencePowMod(Crypt::G, b)));
    }
}

TEST(CryptDh, BothSidesDeriveTheSameSecret) {
    for (int i = 0; i < 100; ++i) {
        const Bytes mine = Crypt::RandomKey(), theirs = Crypt::RandomKey();
        const Bytes minePublic = Crypt::DhExchange(mine);
        const Bytes theirPublic = Crypt::DhExchange(theirs);
        // Both sides reach G^(mine * theirs) mod P, since the order of the two exponentiations
        // does not change the result.
        EXPECT_EQ(Crypt::DhSecret(theirPublic, mine), Crypt::DhSecret(minePublic, theirs));
    }
}

// DhSecret takes the base first and the exponent second. A zero key is reported but the power is
// still computed: a zero exponent gives 1, even for 0^0, and 0^7 gives 0.
TEST(CryptDh, ZeroKeysLogOnceAndGiveTheEmptyProduct) {
    const Bytes zero(8, 0), seven = Crypt::long_to_bytes(7);
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer. The first
        // argument is the zero key, the second the key of 7.
        Bytes (*run)(const Bytes&, const Bytes&);
        Bytes expected;
    };
    const Case cases[] = {
        {"exchange of 0", [](const Bytes& z, const Bytes&) { return Crypt::DhExchange(z); },
         Crypt::long_to_bytes(1)},
        {"secret 7^0", [](const Bytes& z, const Bytes& s) { return Crypt::DhSecret(s, z); },
         Crypt::long_to_bytes(1)},
        {"secret 0^7", [](const Bytes& z, const Bytes& s) { return Crypt::DhSecret(z, s); },
         Crypt::long_to_bytes(0)},
        {"secret 0^0", [](const Bytes& z, const Bytes&) { return Crypt::DhSecret(z, z); },
         Crypt::long_to_bytes(1)},
    };
    for (const Case& c : cases) {
        // A new recorder for each case counts that case's lines alone. In 0^0 both keys are zero
        // and still only one line may appear.
        LogRecorder log;
        EXPECT_EQ(c.run(zero, seven), c.expected) << c.name;
        EXPECT_EQ(log.Errors(), kZeroKeyLog) << c.name;
    }
}

// --- Keyed hash on the MD5 compression function ---------------------------------------

constexpr std::array<uint32_t, 4> kMd5Init = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The 16 little-endian message words of a 64-byte block, as MD5 reads them.
std::array<uint32_t, 16> Words(const Bytes& block) {
    std::array<uint32_t, 16> w{};
    for (size_t i = 0; i < 16; ++i) {
        // Each byte is widened to uint32_t before its shift; as a promoted int, a top byte of 0x80
        // or more would run into the sign bit. Bytes 01 02 03 04 give 0x04030201.
        w[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
               uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
    }
    return w;
}

// A message of at most 55 bytes pads into exactly one block, so its MD5 is the
// compression of that block plus the initial values.
TEST(CryptHmac, CompressionStepsMatchOpenSslMd5OfOneBlockMessages) {
    std::mt19937_64 rng(99);
    // 55 is the limit because 55 message bytes, the 0x80 marker and the 8-byte length add up to
    // 64.
    for (size_t len : {0u, 1u, 3u, 17u, 32u, 54u, 55u}) {
        const Bytes msg = crypt_test::RandomBytes(rng, len);
        Bytes block = msg;
        block.push_back(0x80);
        block.resize(64, 0);
        // MD5 keeps the message length in bits, little-endian, in the last eight bytes. For 55
        // bytes that is 440 = 0x1B8, so block[56] is B8 and block[57] is 01.
        const uint64_t bits = uint64_t{len} * 8;
        for (size_t i = 0; i < 8; ++i) {
            block[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
        }
        std::array<uint32_t, 4> res;
        Crypt::digest_md5(Words(block), res);
        Bytes digest;
        for (size_t i = 0; i < 4; ++i) {
            // digest_md5 leaves out MD5's closing addition of the initial values, so it is done
            // here. The unsigned sum wraps mod 2^32, as MD5 requires.
            const uint32_t v = res[i] + kMd5Init[i];
            for (int s = 0; s < 32; s += 8) {
                digest.push_back(static_cast<uint8_t>(v >> s));
            }
        }
        Bytes expected(16);
        unsigned int outLen = 0;
        ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), expected.data(), &outLen, EVP_md5(), nullptr),
                  1);
        EXPECT_EQ(digest, expected) << "message length " << len;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// OpenSSL's bare compression function on one block, with the initial values taken off
// again so that it yields what the keyed hash works from.
std::array<uint32_t, 4> ReferenceCompression(const std::array<uint32_t, 16>& w) {
    Bytes block;
    // The reverse of Words: each word goes out lowest byte first, because MD5_Transform takes the
    // block as bytes.
    for (uint32_t word : w) {
        for (int s = 0; s < 32; s += 8) {
            block.push_back(static_cast<uint8_t>(word >> s));
        }
    }
    MD5_CTX ctx;
    MD5_Init(&ctx);
    MD5_Transform(&ctx, block.data());
    // MD5_Transform adds the state it started from, which MD5_Init had set to the initial values.
    // The subtraction wraps mod 2^32 and so undoes that addition exactly.
    return {ctx.A - kMd5Init[0], ctx.B - kMd5Init[1], ctx.C - kMd5Init[2], ctx.D - kMd5Init[3]};
}
#pragma GCC diagnostic pop

TEST(CryptHmac, KeyedHashMatchesOpenSslCompressionOfTheKeyBlock) {
    std::mt19937_64 rng(31337);
    std::vector<std::pair<uint64_t, uint64_t>> cases = {
        {1, 1}, {0x0123456789ABCDEF, 0xFEDCBA9876543210}, {~uint64_t{0}, 1}};
    for (int i = 0; i < 200; ++i) {
        cases.emplace_back(rng(), rng());
    }
    for (const auto& [x, y] : cases) {
        const auto xh = static_cast<uint32_t>(x >> 32), xl = static_cast<uint32_t>(x);
        const auto yh = static_cast<uint32_t>(y >> 32), yl = static_cast<uint32_t>(y);
        // The two keys fill the 16 words as a four-word pattern repeated four times, high half
        // before low half. 0x0123456789ABCDEF enters as 0x01234567, 0x89ABCDEF.
        const std::array<uint32_t, 16> w = {xh, xl, yh, yl, xh, xl, yh, yl,
                                            xh, xl, yh, yl, xh, xl, yh, yl};
        const auto ref = ReferenceCompression(w);
        std::array<uint32_t, 4> res;
        Crypt::digest_md5(w, res);
        EXPECT_EQ(res, ref);
        // The four result words fold into 64 bits: the first two XORed make the high half, the
        // last two the low half. Widening before the shift keeps the high half from being lost.
        const uint64_t expected = (uint64_t{ref[0] ^ ref[1]} << 32) | (ref[2] ^ ref[3]);
        EXPECT_EQ(Crypt::hmac(x, y), expected);
        EXPECT_EQ(Crypt::Hmac64(Crypt::long_to_bytes(x), Crypt::long_to_bytes(y)),
                  Crypt::long_to_bytes(expected));
    }
}

TEST(CryptHmac, ArgumentOrderMattersAndZeroKeysLogOnce) {
    const Bytes a = Crypt::long_to_bytes(0x1111), b = Crypt::long_to_bytes(0x2222);
    EXPECT_NE(Crypt::Hmac64(a, b), Crypt::Hmac64(b, a));
    for (const auto& [k1, k2] : {std::pair{Bytes(8, 0), b}, std::pair{a, Bytes(8, 0)},
                                 std::pair{Bytes(8, 0), Bytes(8, 0)}}) {
        LogRecorder log;
        // A zero key is reported but hashed like any other value. The expected side runs under the
        // same recorder, so the single line allowed below also shows that hmac on plain numbers
        // logs nothing.
        EXPECT_EQ(Crypt::Hmac64(k1, k2), Crypt::long_to_bytes(Crypt::hmac(
                                             Crypt::bytes_to_long(k1), Crypt::bytes_to_long(k2))));
        EXPECT_EQ(log.Errors(), kZeroKeyLog);
    }
}

}  // namespace
