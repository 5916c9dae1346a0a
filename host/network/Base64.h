#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The system's Base64 codec: standard bit grouping and "=" padding, over an alphabet
// of the 64 standard characters in an order shared with the game server. The order is
// a deployment setting kept here and nowhere else; it defaults to the standard order.
class Base64 {
  public:
    static constexpr std::string_view kStandardAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr uint8_t kPad = '=';

    // The singleton, created on first use.
    static Base64& Inst();

    // Replaces the alphabet for every later Encode/Decode. Throws std::invalid_argument
    // unless `alphabet` is a permutation of the 64 standard characters.
    static void SetAlphabet(std::string_view alphabet);
    static std::string Alphabet();

    // 4 * ceil(n / 3) characters, no line breaks.
    std::vector<uint8_t> Encode(std::span<const uint8_t> bytes) const;

    // Decodes groups of four characters. An input whose length is not a multiple of 4
    // logs "error buffer: ..." and yields its computed length in zero bytes; characters
    // outside the alphabet decode as 0; a byte of 128 or more throws
    // std::invalid_argument.
    std::vector<uint8_t> Decode(std::span<const uint8_t> chars) const;

  private:
    struct Tables {
        uint8_t code[64];
        uint8_t reverse[128];
    };

    Base64();
    std::shared_ptr<const Tables> Current() const;
    static std::shared_ptr<const Tables> Build(std::string_view alphabet);

    mutable std::mutex m_lock;  // guards m_tables; held only to copy or swap the pointer
    std::shared_ptr<const Tables> m_tables;
};
