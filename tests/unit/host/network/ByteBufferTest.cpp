/*
 * Pins down the wire format and the failure behaviour of ByteBuffer. Most tests write through one
 * buffer and compare its ToBytes result with literal bytes, or read bytes back through a buffer
 * built over them. A default-constructed buffer grows as it is written, while one built over given
 * bytes keeps their size. Counted fields carry a two-byte length, which limits them to 65535
 * bytes, and the base64 calls depend on the static alphabet of Base64.
 */
#include "host/network/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/network/Base64.h"

namespace {

using Corvane::ByteBuffer;
using Corvane::EndOfStreamError;
using Bytes = std::vector<uint8_t>;

Bytes Written(const std::function<void(ByteBuffer&)>& write) {
    ByteBuffer b;
    write(b);
    return b.ToBytes();
}

TEST(ByteBufferLayout, EachWriteHasItsWireLayout) {
    struct Case {
        const char* name;
        std::function<void(ByteBuffer&)> write;
        Bytes expected;
    };
    const std::string twoWide = "\xe4\xbd\xa0\xe5\xa5\xbd";  // two 3-byte characters
    // Multi-byte numbers go out high byte first, except in WriteLong, which puts the low byte
    // first: 1 becomes 01 followed by seven zeros. Counted writes start with a two-byte count of
    // the bytes that follow, taken after any conversion: "a\xff" counts as 4 because the stray
    // byte grows to three, and "f" in base64 counts as 4 characters.
    const Case cases[] = {
        {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"short", [](ByteBuffer& b) { b.WriteShort(1); }, {0, 1}},
        {"short max", [](ByteBuffer& b) { b.WriteShort(0xFFFE); }, {0xFF, 0xFE}},
        {"int", [](ByteBuffer& b) { b.WriteInt(1); }, {0, 0, 0, 1}},
        {"int negative", [](ByteBuffer& b) { b.WriteInt(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint", [](ByteBuffer& b) { b.WriteUint(0x01020304u); }, {1, 2, 3, 4}},
        {"long", [](ByteBuffer& b) { b.WriteLong(1); }, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"long negative",
         [](ByteBuffer& b) { b.WriteLong(-2); },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"float", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0, 0}},
        {"double", [](ByteBuffer& b) { b.WriteDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"empty string", [](ByteBuffer& b) { b.WriteString(""); }, {0, 0}},
        {"utf-8 string counts bytes",
         [&](ByteBuffer& b) { b.WriteString(twoWide); },
         {0, 6, 0xe4, 0xbd, 0xa0, 0xe5, 0xa5, 0xbd}},
        {"malformed utf-8 goes out as U+FFFD",
         [](ByteBuffer& b) { b.WriteString("a\xff"); },
         {0, 4, 'a', 0xEF, 0xBF, 0xBD}},
        {"bytes",
         [](ByteBuffer& b) {
             b.WriteBytes(Bytes{9, 8});
         },
         {0, 2, 9, 8}},
        {"bytes without length",
         [](ByteBuffer& b) {
             b.WriteBytesNoLenth(Bytes{9, 8});
         },
         {9, 8}},
        {"buffer", [](ByteBuffer& b) { b.WriteBuffer(std::string("\0z", 2)); }, {0, 2, 0, 'z'}},
        {"base64 buffer",
         [](ByteBuffer& b) { b.WriteBase64Buffer("f"); },
         {0, 4, 'Z', 'g', '=', '='}},
        {"base64 without length",
         [](ByteBuffer& b) { b.WriteBase64NoLenth("fo"); },
         {'Z', 'm', '8', '='}},
        {"base64 bytes without length",
         [](ByteBuffer& b) {
             b.WriteBase64BytesNoLenth(Bytes{'f', 'o', 'o'});
         },
         {'Z', 'm', '9', 'v'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.write), c.expected) << c.name;
    }
}

TEST(ByteBufferRoundTrip, EveryTypeReadsBackWhatWasWritten) {
    ByteBuffer w;
    w.WriteByte(200);
    w.WriteShort(65535);
    w.WriteInt(std::numeric_limits<int32_t>::min());
    w.WriteUint(4000000000u);
    w.WriteLong(-1234567890123456789LL);
    w.WriteFloat(-3.5f);
    // NaN compares unequal to itself and -0.0 equal to 0.0, so the reads below test these two with
    // isnan and signbit.
    w.WriteDouble(std::nan(""));
    w.WriteDouble(-0.0);
    w.WriteString("héllo");
    w.WriteBytes(Bytes{1, 2, 3});
    w.WriteBuffer("raw");
    w.WriteBase64Buffer(std::string("\x00\xff\x10", 3));

    ByteBuffer r(w.ToBytes());
    EXPECT_EQ(r.ReadByte(), 200);
    EXPECT_EQ(r.ReadShort(), 65535);
    EXPECT_EQ(r.ReadInt(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.ReadUint(), 4000000000u);
    EXPECT_EQ(r.ReadLong(), -1234567890123456789LL);
    EXPECT_EQ(r.ReadFloat(), -3.5f);
    EXPECT_TRUE(std::isnan(r.ReadDouble()));
    const double negZero = r.ReadDouble();
    EXPECT_TRUE(negZero == 0.0 && std::signbit(negZero));
    EXPECT_EQ(r.ReadString(), "héllo");
    EXPECT_EQ(r.ReadBytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(r.ReadBuffer(), "raw");
    EXPECT_EQ(r.ReadBase64Buffer(), std::string("\x00\xff\x10", 3));
    // An empty rest shows that the reads together consumed exactly what the writes produced.
    EXPECT_TRUE(r.ReadBytesNoLen().empty());
}

TEST(ByteBufferReading, ToBytesReturnsEverythingAfterPartialReads) {
    ByteBuffer b(Bytes{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(b.ReadByte(), 1);
    EXPECT_EQ(b.ReadShort(), 0x0203);
    EXPECT_EQ(b.ToBytes(), (Bytes{1, 2, 3, 4, 5, 6}));
    // The position is untouched by ToBytes.
    EXPECT_EQ(b.ReadBytesNoLen(), (Bytes{4, 5, 6}));
}

TEST(ByteBufferReading, ReadBytesNoLenTakesAllThenNothing) {
    ByteBuffer b(Bytes{7, 8, 9});
    EXPECT_EQ(b.ReadBytesNoLen(), (Bytes{7, 8, 9}));
    EXPECT_TRUE(b.ReadBytesNoLen().empty());
    EXPECT_EQ(b.ReadBufferNoLen(), "");
}

TEST(ByteBufferReading, FixedWidthReadPastTheEndThrowsAndKeepsPosition) {
    // Three bytes are too few for an int but enough for a short; the one left over must then
    // survive the failed reads that follow.
    ByteBuffer b(Bytes{0, 0, 1});
    EXPECT_THROW(b.ReadInt(), EndOfStreamError);
    EXPECT_EQ(b.ReadShort(), 0);  // nothing was consumed by the failed read
    EXPECT_THROW(b.ReadShort(), EndOfStreamError);
    EXPECT_THROW(b.ReadLong(), EndOfStreamError);
    EXPECT_THROW(b.ReadDouble(), EndOfStreamError);
    EXPECT_THROW(b.ReadFloat(), EndOfStreamError);
    // The count of a counted read is a fixed-width read too.
    EXPECT_THROW(b.ReadString(), EndOfStreamError);
    EXPECT_EQ(b.ReadByte(), 1);
    EXPECT_THROW(b.ReadByte(), EndOfStreamError);

    ByteBuffer empty(std::nullopt);
    EXPECT_THROW(empty.ReadByte(), EndOfStreamError);
}

TEST(ByteBufferReading, CountLargerThanWhatIsLeftReturnsTheRest) {
    EXPECT_EQ(ByteBuffer(Bytes{0, 9, 'a', 'b'}).ReadString(), "ab");
    EXPECT_EQ(ByteBuffer(Bytes{0, 9, 1}).ReadBytes(), (Bytes{1}));
    EXPECT_EQ(ByteBuffer(Bytes{0, 9}).ReadBuffer(), "");
    // The count announces eight characters but only four are there; "Zg==" is a full group by
    // itself and decodes to one byte.
    EXPECT_EQ(ByteBuffer(Bytes{0, 8, 'Z', 'g', '=', '='}).ReadBase64Bytes(), (Bytes{'f'}));
}

TEST(ByteBufferReading, MalformedUtf8IsReadAsReplacementCharacters) {
    // 0xC3 opens a two-byte character whose second byte is absent, so it turns into U+FFFD (EF BF
    // BD).
    EXPECT_EQ(ByteBuffer(Bytes{0, 2, 'a', 0xC3}).ReadString(), "a\xEF\xBF\xBD");
}

// The text check looks at eight bytes at a time; a stray byte is found wherever it sits.
TEST(ByteBufferReading, AStrayByteIsFoundAtEveryPositionOfShortAndLongTexts) {
    // Lengths up to 20 cover texts shorter than one block of eight, exact multiples (8 and 16),
    // and two blocks with a tail of up to four bytes.
    for (size_t length = 1; length <= 20; ++length) {
        for (size_t at = 0; at < length; ++at) {
            Bytes wire = {0, static_cast<uint8_t>(length)};
            std::string expected;
            for (size_t i = 0; i < length; ++i) {
                // 0x80 is a continuation byte without a lead byte, so this one byte becomes three
                // in the expected text.
                wire.push_back(i == at ? 0x80 : 'a');
                expected += i == at ? "\xEF\xBF\xBD" : "a";
            }
            EXPECT_EQ(ByteBuffer(wire).ReadString(), expected) << length << " " << at;
            ByteBuffer out;
            // Skipping the two count bytes hands the raw malformed text to WriteString; the stray
            // byte is replaced on the way through, and the text read back must not be altered a
            // second time.
            out.WriteString(std::string(wire.begin() + 2, wire.end()));
            EXPECT_EQ(ByteBuffer(out.ToBytes()).ReadString(), expected) << length << " " << at;
        }
    }
}

TEST(ByteBufferLimits, OverlongCountedWritesAreRefusedAndChangeNothing) {
    const std::string big(ByteBuffer::kMaxCounted + 1, 'x');
    const Bytes bigBytes(big.begin(), big.end());
    // The limit applies to the encoded length: 49152 / 3 * 4 = 65536 is one too many, although the
    // source itself would fit.
    const std::string bigBase64Source(49152, 'y');  // encodes to 65536 characters
    ByteBuffer b;
    b.WriteByte(1);
    EXPECT_THROW(b.WriteString(big), std::length_error);
    EXPECT_THROW(b.WriteBytes(bigBytes), std::length_error);
    EXPECT_THROW(b.WriteBuffer(big), std::length_error);
    EXPECT_THROW(b.WriteBase64Buffer(bigBase64Source), std::length_error);
    // The first byte alone remains, so a refused write leaves no count behind either.
    EXPECT_EQ(b.ToBytes(), (Bytes{1}));

    try {
        b.WriteString(big);
    } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("65536 bytes"), std::string::npos) << e.what();
    }

    // Exactly 65535 fits.
    const std::string max(ByteBuffer::kMaxCounted, 'z');
    b.WriteString(max);
    ByteBuffer r(b.ToBytes());
    r.ReadByte();
    EXPECT_EQ(r.ReadString(), max);
    // The uncounted write has no such limit.
    b.WriteBytesNoLenth(bigBytes);
    EXPECT_EQ(b.ToBytes().size(), 1 + 2 + max.size() + big.size());
}

TEST(ByteBufferLimits, BufferOverGivenBytesIsOverwrittenInPlaceButDoesNotGrow) {
    ByteBuffer b(Bytes{0, 0, 0, 0, 0});
    b.WriteShort(0x0102);
    // Three bytes are left after the short. The int needs four, the string 2 + 3 = 5 and the array
    // four; none of them may write a part, or the exact fill below would not fit.
    EXPECT_THROW(b.WriteInt(7), std::length_error);
    EXPECT_THROW(b.WriteString("abc"), std::length_error);
    EXPECT_THROW(b.WriteBytesNoLenth(Bytes{1, 2, 3, 4}), std::length_error);
    b.WriteBytesNoLenth(Bytes{3, 4, 5});  // fills it exactly
    EXPECT_EQ(b.ToBytes(), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_THROW(b.WriteByte(6), std::length_error);
}

// Reads, writes, ToBytes and Flush throw ClosedError once the buffer is closed, while IsClosed and
// another Close are still allowed.
TEST(ByteBufferLifecycle, EveryOperationFailsAfterClose) {
    ByteBuffer b;
    b.WriteInt(1);
    b.Close();
    EXPECT_TRUE(b.IsClosed());
    EXPECT_THROW(b.WriteInt(1), Corvane::ClosedError);
    EXPECT_THROW(b.WriteString("a"), Corvane::ClosedError);
    EXPECT_THROW(b.WriteBase64NoLenth("a"), Corvane::ClosedError);
    EXPECT_THROW(b.ReadByte(), Corvane::ClosedError);
    EXPECT_THROW(b.ReadBytesNoLen(), Corvane::ClosedError);
    EXPECT_THROW(b.ToBytes(), Corvane::ClosedError);
    EXPECT_THROW(b.Flush(), Corvane::ClosedError);
    b.Close();  // closing again is harmless
}

TEST(ByteBufferLifecycle, MovedBufferKeepsItsContent) {
    ByteBuffer a;
    a.WriteShort(5);
    ByteBuffer b = std::move(a);
    // The write position moves along with the content, so the 6 lands behind the short and not
    // over it.
    b.WriteByte(6);
    EXPECT_EQ(b.ToBytes(), (Bytes{0, 5, 6}));
}

TEST(ByteBufferBase64, FollowsTheConfiguredAlphabet) {
    std::string reversed(Base64::kStandardAlphabet.rbegin(), Base64::kStandardAlphabet.rend());
    Base64::SetAlphabet(reversed);
    ByteBuffer w;
    // Three zero bytes make four zero indexes, and index 0 is '/' in the reversed alphabet. The
    // read has to happen before the standard alphabet returns, because there '/' is index 63 and
    // "////" would decode to FF FF FF.
    w.WriteBase64Buffer(std::string(3, '\0'));
    const Bytes wire = w.ToBytes();
    ByteBuffer r(wire);
    const std::string decoded = r.ReadBase64Buffer();
    Base64::SetAlphabet(Base64::kStandardAlphabet);
    EXPECT_EQ(wire, (Bytes{0, 4, '/', '/', '/', '/'}));
    EXPECT_EQ(decoded, std::string(3, '\0'));
}

}  // namespace
