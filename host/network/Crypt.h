#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The primitives the scripts build their login handshake from: random 64-bit keys, a
// Diffie-Hellman agreement modulo 2^64 - 59, a 64-bit keyed hash on the MD5 compression
// function, DES in ECB mode with a 0x80 padding rule, a 64-bit string hash and a few
// encoders. Every byte layout here is shared with the game server and must not change.
//
// A 64-bit key travels as 8 bytes, least significant byte first. All operations are
// static; an instance carries nothing and exists only because scripts may construct one.
class Crypt {
  public:
    using Bytes = std::vector<uint8_t>;

    // Read-only bytes as handed in by a caller: a host byte array or a script string.
    class ByteView {
      public:
        ByteView(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
        ByteView(const Bytes& bytes) : m_bytes(bytes) {}
        ByteView(std::string_view text)
            : m_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
        ByteView(const std::string& text) : ByteView(std::string_view(text)) {}

        std::span<const uint8_t> span() const { return m_bytes; }
        const uint8_t* data() const { return m_bytes.data(); }
        size_t size() const { return m_bytes.size(); }
        uint8_t operator[](size_t i) const { return m_bytes[i]; }
        auto begin() const { return m_bytes.begin(); }
        auto end() const { return m_bytes.end(); }

      private:
        std::span<const uint8_t> m_bytes;
    };

    // Diffie-Hellman group: the largest prime below 2^64 and its generator.
    static constexpr uint64_t P = 18446744073709551557ull;
    static constexpr uint64_t G = 5;

    // --- Operations the scripts call -------------------------------------------------

    // 8 bytes from OpenSSL's secure random source; never all zeros. Throws
    // std::runtime_error when the random source fails.
    static Bytes RandomKey();

    // G^key mod P: the public value to send for a private key.
    static Bytes DhExchange(ByteView key);

    // key1^key2 mod P: the shared secret from the peer's public value and the own key.
    static Bytes DhSecret(ByteView key1, ByteView key2);

    // The keyed 64-bit hash of two keys.
    static Bytes Hmac64(ByteView key1, ByteView key2);

    // DES-ECB under the first 8 bytes of sec_key. The output is one to eight bytes longer
    // than the text: the tail is padded with 0x80 and zero bytes to a whole block.
    static Bytes DesEncode(ByteView sec_key, ByteView text);

    // The inverse of DesEncode; nothing (after an error log line) when the length is not
    // a positive multiple of 8 or the padding is malformed.
    static std::optional<Bytes> DesDecode(ByteView sec_key, ByteView text);

    // djb2 and the JS string hash of the bytes, each as 4 bytes little-endian.
    static Bytes HashKey(ByteView str);

    // The system's own Base64 (see Base64.h).
    static Bytes SecB64Encode(ByteView bytes);
    static Bytes SecB64Decode(ByteView bytes);

    // Upper-case hexadecimal, two digits per byte, then one line feed.
    static std::string HexEncode(ByteView bytes);

    // The bytes as ASCII text; bytes above 127 become '?'.
    static std::string ByteToAsciiString(ByteView bytes);

    // --- Building blocks -------------------------------------------------------------
    // Public so they can be checked against independent references; scripts never see
    // them.

    // Converts between 8-byte keys and their value. A key of another length logs
    // "Invalid uint64 key"; one shorter than 8 bytes then throws std::invalid_argument.
    static uint64_t bytes_to_long(ByteView x);
    static Bytes long_to_bytes(uint64_t val);

    static uint64_t mul_mod_p(uint64_t a, uint64_t b);
    // a^b mod P by squaring; a^0 is 1.
    static uint64_t pow_mod_p(uint64_t a, uint64_t b);
    static uint64_t powmodp(uint64_t a, uint64_t b);

    // The 64 steps of the MD5 compression function on 16 message words from the MD5
    // initial values, without the final addition of those values.
    static void digest_md5(const std::array<uint32_t, 16>& w, std::array<uint32_t, 4>& result);
    static uint64_t hmac(uint64_t x, uint64_t y);

    static uint32_t GET_UINT32(const uint8_t* val, size_t i);
    static void PUT_UINT32(uint32_t n, uint8_t* b, size_t i);

    // The 16-round encryption key schedule of an 8-byte DES key (two words per round).
    using KeySchedule = std::array<uint32_t, 32>;
    static void des_main_ks(KeySchedule& SK, const uint8_t* key);
    // One 8-byte block through the schedule (an encryption schedule encrypts, a reversed
    // one decrypts).
    static void des_crypt(const KeySchedule& SK, const uint8_t* input, size_t input_index,
                          uint8_t* output, size_t output_index);
};
