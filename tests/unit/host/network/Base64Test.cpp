/*
 * Checks the Base64 codec reached through Base64::Inst() in both directions: known pairs, round
 * trips, malformed input and a swapped alphabet. The tests share the Base64Test fixture because
 * the alphabet is static state that outlives a single test. Bytes and Text convert between strings
 * and the byte vectors the codec works on, and LogCapture collects what a bad length logs.
 */
#include "host/network/Base64.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/log/Log.h"

namespace {

std::vector<uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}
std::string Text(const std::vector<uint8_t>& v) {
    return {v.begin(), v.end()};
}

// The sink holds a raw pointer to this object, so it has to stay in place while installed; the
// destructor detaches it before lines is destroyed.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        engine::log::SetSink(
            [](engine::log::Level, std::string_view text, void* user) {
                static_cast<LogCapture*>(user)->lines.emplace_back(text);
            },
            this);
    }
    ~LogCapture() { engine::log::SetSink(nullptr, nullptr); }
};

class Base64Test : public ::testing::Test {
  protected:
    // Runs even when an assertion in the test body fails, so a changed alphabet does not leak into
    // the next test.
    void TearDown() override { Base64::SetAlphabet(Base64::kStandardAlphabet); }
};

TEST_F(Base64Test, EncodesWithStandardPadding) {
    struct Case {
        std::string in, out;
    };
    // The last pair reaches the end of the alphabet: FF FE FD splits into the six-bit values 63,
    // 63, 59 and 61, which are '/', '/', '7' and '9'.
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {"\xff\xfe\xfd", "//79"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(Base64::Inst().Encode(Bytes(c.in))), c.out) << c.in;
        EXPECT_EQ(Text(Base64::Inst().Decode(Bytes(c.out))), c.in) << c.out;
    }
}

TEST_F(Base64Test, RoundTripsEveryByteValue) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i);
    }
    // 37 leaves remainder 1 when divided by 3, so successive lengths go through all three padding
    // cases; length 37 encodes to (37 + 2) / 3 * 4 = 52 characters.
    for (size_t len = 0; len <= all.size(); len += 37) {
        std::vector<uint8_t> part(all.begin(), all.begin() + len);
        auto encoded = Base64::Inst().Encode(part);
        EXPECT_EQ(encoded.size(), (len + 2) / 3 * 4);
        EXPECT_EQ(Base64::Inst().Decode(encoded), part);
    }
}

TEST_F(Base64Test, LengthNotMultipleOfFourLogsAndReturnsZeros) {
    LogCapture log;
    auto out = Base64::Inst().Decode(Bytes("Zm9vY"));
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("error buffer: ", 0), 0u) << log.lines[0];
    // Too short to count padding: the length rule alone applies.
    EXPECT_TRUE(Base64::Inst().Decode(Bytes("==")).empty());
}

TEST_F(Base64Test, CharactersOutsideAlphabetDecodeAsZero) {
    EXPECT_EQ(Base64::Inst().Decode(Bytes("****")), std::vector<uint8_t>(3, 0));
}

TEST_F(Base64Test, RejectsNonAsciiInput) {
    std::vector<uint8_t> in = {'Z', 'm', '9', 0x80};
    EXPECT_THROW(Base64::Inst().Decode(in), std::invalid_argument);
}

TEST_F(Base64Test, AlphabetIsASettablePermutation) {
    std::string reversed(Base64::kStandardAlphabet.rbegin(), Base64::kStandardAlphabet.rend());
    Base64::SetAlphabet(reversed);
    EXPECT_EQ(Base64::Alphabet(), reversed);
    // Index 0 is now '/', 63 is 'A' and 48 is 'P'.
    EXPECT_EQ(Text(Base64::Inst().Encode(std::vector<uint8_t>{0, 0, 0})), "////");
    EXPECT_EQ(Text(Base64::Inst().Encode(std::vector<uint8_t>{0xff})), "AP==");
    auto data = Bytes("shared with the game server");
    EXPECT_EQ(Base64::Inst().Decode(Base64::Inst().Encode(data)), data);
}

TEST_F(Base64Test, InvalidAlphabetIsRefusedAndLeavesTheOldOne) {
    std::string dup(Base64::kStandardAlphabet);
    dup[1] = 'A';
    std::string foreign(Base64::kStandardAlphabet);
    foreign[63] = '-';
    // In turn: too short, 'A' twice, a character from outside the standard set, and 65 characters.
    for (const std::string& bad :
         {std::string("ABC"), dup, foreign, std::string(Base64::kStandardAlphabet) + "="}) {
        EXPECT_THROW(Base64::SetAlphabet(bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(Base64::Alphabet(), Base64::kStandardAlphabet);
}

}  // namespace
