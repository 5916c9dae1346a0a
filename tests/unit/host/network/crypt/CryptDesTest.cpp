/*
 * Checks the DES functions of Crypt at two levels. The raw level expands a key with des_main_ks
 * and passes single blocks through des_crypt; the padded level uses DesEncode and DesDecode, which
 * add and strip a 0x80 marker followed by zeros. Expected values come from the table of known
 * answers and from OpenSslDesEcb, which adds no padding, so the tests build padded input
 * themselves. That also lets them craft ciphertexts with bad padding, for which DesDecode must
 * return nullopt and log one error.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "host/network/Crypt.h"
#include "tests/unit/host/network/crypt/CryptTestSupport.h"

namespace {

using crypt_test::Bytes;
using crypt_test::Hex;
using crypt_test::LogRecorder;
using crypt_test::OpenSslDesEcb;

// The padding for a text that already fills whole blocks, the empty text included: the marker and
// seven zeros.
const Bytes kPadBlock = Hex("80 00 00 00 00 00 00 00");

// Key, plain text and cipher text are 16 hex digits each, one 8-byte DES block. The source is used
// just to label failures.
struct KnownAnswer {
    const char* source;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published validation data, each entry also confirmed with
// `openssl enc -des-ecb -nopad -provider legacy`.
const KnownAnswer kKnownAnswers[] = {
    // FIPS 81, appendix B, ECB example ("Now is the time for all ").
    {"FIPS 81", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"FIPS 81", "0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
    {"FIPS 81", "0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
    // NIST SP 800-17, variable plaintext known answer test.
    {"SP 800-17 VPT", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"SP 800-17 VPT", "0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"SP 800-17 VPT", "0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"SP 800-17 VPT", "0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    // NIST SP 800-17, variable key known answer test.
    {"SP 800-17 VKT", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"SP 800-17 VKT", "4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"SP 800-17 VKT", "0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
    // NIST SP 800-17, permutation operation known answer test.
    {"SP 800-17 PO", "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"SP 800-17 PO", "1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
    {"SP 800-17 PO", "10071034C8980120", "0000000000000000", "83BC8EF3A6570183"},
    // NIST SP 800-17, substitution table known answer test (all 19 entries).
    {"SP 800-17 S", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"SP 800-17 S", "0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"SP 800-17 S", "07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"SP 800-17 S", "3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"SP 800-17 S", "04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"SP 800-17 S", "0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
    {"SP 800-17 S", "0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
    {"SP 800-17 S", "43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
    {"SP 800-17 S", "07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
    {"SP 800-17 S", "04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
    {"SP 800-17 S", "37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
    {"SP 800-17 S", "1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
    {"SP 800-17 S", "584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
    {"SP 800-17 S", "025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
    {"SP 800-17 S", "49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
    {"SP 800-17 S", "4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
    {"SP 800-17 S", "49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
    {"SP 800-17 S", "018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
    {"SP 800-17 S", "1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
    // The widely reproduced worked example of the algorithm.
    {"worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
};

TEST(CryptDes, BlockCipherMatchesPublishedVectors) {
    for (const auto& v : kKnownAnswers) {
        SCOPED_TRACE(std::string(v.source) + " key " + v.key + " plain " + v.plain);
        const Bytes key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);

        // The schedule must be filled from the key before des_crypt can use it.
        Crypt::KeySchedule sk;
        Crypt::des_main_ks(sk, key.data());
        Bytes out(8);
        Crypt::des_crypt(sk, plain.data(), 0, out.data(), 0);
        EXPECT_EQ(out, cipher);

        // Through the padded API: the block, then the encrypted padding block; and back.
        const Bytes encoded = Crypt::DesEncode(key, plain);
        ASSERT_EQ(encoded.size(), 16u);
        EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 8), cipher);
        // DesDecode expects padding at the end, so the bare known cipher block is not enough. ECB
        // encrypts blocks independently, which is why the padding block can be encrypted
        // separately and appended.
        Bytes withPad = cipher;
        const Bytes pad = OpenSslDesEcb(key, kPadBlock);
        withPad.insert(withPad.end(), pad.begin(), pad.end());
        EXPECT_EQ(Crypt::DesDecode(key, withPad), plain);
    }
}

TEST(CryptDes, Fips81MessageEncryptsBlockByBlock) {
    const std::string text = "Now is the time for all ";
    const Bytes out = Crypt::DesEncode(Hex("0123456789ABCDEF"), text);
    // The text is 24 bytes, exactly three blocks, so a fourth block of pure padding follows and
    // brings the output to 32.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 24),
              Hex("3FA40E8A984D4815 6A271787AB8883F9 893D51EC4B563B53"));
}

TEST(CryptDes, BlockOffsetsAreHonoured) {
    const Bytes key = Hex("0123456789ABCDEF");
    Crypt::KeySchedule sk;
    Crypt::des_main_ks(sk, key.data());
    const Bytes in = Hex("FFFF 4E6F772069732074");
    // Eleven bytes are the offset of 3 plus one block. The 0xEE filler must survive in the first
    // three, which shows that nothing is written before the offset; on the input side the two FF
    // bytes must be skipped.
    Bytes out(11, 0xEE);
    Crypt::des_crypt(sk, in.data(), 2, out.data(), 3);
    EXPECT_EQ(out, Hex("EEEEEE 3FA40E8A984D4815"));
}

// OpenSSL's DES encrypts the text padded the documented way: the 0 to 7 bytes of the
// tail, 0x80, then zeros to a whole block.
Bytes ReferenceEncode(const Bytes& key, const Bytes& text) {
    Bytes padded = text;
    // The marker is added before the length is tested, so at least one byte is always appended: 7
    // bytes become 8, while 8 bytes become 16.
    padded.push_back(0x80);
    while (padded.size() % 8 != 0) {
        padded.push_back(0);
    }
    return OpenSslDesEcb(key, padded);
}

TEST(CryptDes, MatchesOpenSslOnRandomKeysAndTexts) {
    // The fixed seed gives the same sequence on each run, so a failing round can be reproduced
    // from its number.
    std::mt19937_64 rng(20240607);
    for (int round = 0; round < 400; ++round) {
        // DES does not use the lowest bit of each key byte, which is reserved for parity, so
        // random bytes serve as keys without adjustment.
        const Bytes key = crypt_test::RandomBytes(rng, 8);
        // Lengths run from 0 to 40, which covers empty texts, partial tails and up to five whole
        // blocks.
        const Bytes text = crypt_test::RandomBytes(rng, rng() % 41);
        SCOPED_TRACE("round " + std::to_string(round) + ", text length " +
                     std::to_string(text.size()));
        const Bytes encoded = Crypt::DesEncode(key, text);
        ASSERT_EQ(encoded, ReferenceEncode(key, text));
        EXPECT_EQ(Crypt::DesDecode(key, encoded), text);
        // And a random ciphertext decrypts as OpenSSL's inverse cipher does.
        const Bytes block = crypt_test::RandomBytes(rng, 8);
        Crypt::KeySchedule sk;
        Crypt::des_main_ks(sk, key.data());
        Bytes out(8);
        Crypt::des_crypt(sk, block.data(), 0, out.data(), 0);
        EXPECT_EQ(out, OpenSslDesEcb(key, block));
    }
}

TEST(CryptDes, OutputGrowsByOneToEightBytes) {
    const Bytes key = Hex("0123456789ABCDEF");
    const Bytes padOnly = OpenSslDesEcb(key, kPadBlock);
    EXPECT_EQ(Crypt::DesEncode(key, Bytes{}), padOnly);
    for (size_t n = 0; n <= 17; ++n) {
        // Integer division rounds down to the block size after adding 8: n = 7 gives 15 / 8 * 8 =
        // 8, n = 8 gives 16 and n = 17 gives 24.
        EXPECT_EQ(Crypt::DesEncode(key, Bytes(n, 0x41)).size(), (n + 8) / 8 * 8) << n;
    }
    const Bytes eight = Crypt::DesEncode(key, Bytes(8, 0x41));
    EXPECT_EQ(Bytes(eight.begin() + 8, eight.end()), padOnly);
}

TEST(CryptDes, RoundTripsTextsEndingInPaddingLikeBytes) {
    const Bytes key = Hex("A1B2C3D4E5F60718");
    // Decoding must strip just the last 0x80 and the zeros after it. The text 80 00 is padded to
    // 80 00 80 00 00 00 00 00; going back from the end, the first marker met is the third byte, so
    // the two text bytes remain although they look like padding themselves.
    const Bytes texts[] = {
        Bytes{},
        Hex("00"),
        Hex("80"),
        Hex("8000"),
        Hex("41 80 00 00 00 00 00"),
        Hex("41 80 00 00 00 00 00 00"),
        Hex("00 00 00 00 00 00 00 00"),
        Hex("80 00 00 00 00 00 00 00"),
        Hex("80 80 80 80 80 80 80 80 80"),
        Hex("01 02 03 04 05 06 07 08 00 00 00 00 00 00 00"),
    };
    for (const Bytes& t : texts) {
        // DesDecode returns an optional, and an empty one never equals a text, so a refused
        // ciphertext fails here too.
        EXPECT_EQ(Crypt::DesDecode(key, Crypt::DesEncode(key, t)), t) << Crypt::HexEncode(t);
    }
}

TEST(CryptDes, DecodeRefusesBadLengthsAndPadding) {
    const Bytes key = Hex("0123456789ABCDEF");
    // Zero is refused as well, because even an empty text encrypts to one block. The other lengths
    // are not multiples of 8.
    for (size_t n : {0u, 1u, 7u, 9u, 15u}) {
        LogRecorder log;
        EXPECT_EQ(Crypt::DesDecode(key, Bytes(n, 0x11)), std::nullopt) << n;
        EXPECT_EQ(log.Errors(), std::vector<std::string>{"Invalid des crypt text length"});
    }
    // Ciphertexts whose last decrypted block has no 0x80 before its trailing zeros.
    for (const char* plain : {"00 00 00 00 00 00 00 00", "41 42 43 44 45 46 47 01",
                              "80 00 00 00 00 00 00 01", "41 80 7F 00 00 00 00 00"}) {
        LogRecorder log;
        // The first block is ordinary text, so the refusal depends on the last block alone. In 41
        // 80 7F 00 00 00 00 00, stepping back over the zeros reaches 7F rather than 80, and the
        // earlier 80 does not count.
        Bytes cipher = OpenSslDesEcb(key, Hex("4142434445464748"));
        const Bytes last = OpenSslDesEcb(key, Hex(plain));
        cipher.insert(cipher.end(), last.begin(), last.end());
        EXPECT_EQ(Crypt::DesDecode(key, cipher), std::nullopt) << plain;
        EXPECT_EQ(log.Errors(), std::vector<std::string>{"Invalid des crypt text"});
    }
    // A whole padding block yields the blocks before it; padding may start anywhere.
    EXPECT_EQ(Crypt::DesDecode(key, OpenSslDesEcb(key, kPadBlock)), Bytes{});
    // Zeros in front of the marker belong to the text, so both are kept.
    EXPECT_EQ(Crypt::DesDecode(key, OpenSslDesEcb(key, Hex("0000800000000000"))), Hex("0000"));
}

TEST(CryptDes, KeyIsTheFirstEightBytesAndMustHaveThem) {
    const Bytes key = Hex("0123456789ABCDEF");
    Bytes longKey = key;
    // Two extra bytes make a ten-byte key, which must encrypt exactly like its first eight bytes.
    longKey.insert(longKey.end(), {0xDE, 0xAD});
    EXPECT_EQ(Crypt::DesEncode(longKey, std::string("abc")), Crypt::DesEncode(key, Hex("616263")));

    const Bytes shortKey(7, 0x01);
    EXPECT_THROW(Crypt::DesEncode(shortKey, Bytes{}), std::invalid_argument);
    EXPECT_THROW(Crypt::DesDecode(shortKey, Bytes(8, 0)), std::invalid_argument);
    // Three bytes are also a bad ciphertext length, which alone would yield nullopt. The exception
    // shows that the key size is checked first.
    EXPECT_THROW(Crypt::DesDecode(std::string(), Bytes(3, 0)), std::invalid_argument);
}

TEST(CryptDes, ScriptStringsAndByteArraysAgree) {
    const std::string key("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    // The explicit length is needed because the text contains a zero byte, where construction from
    // a plain C string would stop.
    const std::string text("Now is\x00\x80", 8);
    const Bytes fromString = Crypt::DesEncode(key, text);
    EXPECT_EQ(fromString,
              Crypt::DesEncode(Bytes(key.begin(), key.end()), Bytes(text.begin(), text.end())));
    const std::string cipher(fromString.begin(), fromString.end());
    EXPECT_EQ(Crypt::DesDecode(key, cipher), Bytes(text.begin(), text.end()));
}

}  // namespace
