#pragma once

// Helpers shared by the Crypt tests: hex literals, a log recorder and OpenSSL's DES as
// the independent reference the cipher is checked against.

#include <openssl/des.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/Log.h"
#include "host/network/Crypt.h"

namespace crypt_test {

using Bytes = std::vector<uint8_t>;

// "0A FF" or "0aff" to bytes; spaces are ignored.
inline Bytes Hex(std::string_view hex) {
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<uint8_t>(c - 'a' + 10);
        return static_cast<uint8_t>(c - 'A' + 10);
    };
    std::string digits;
    for (char c : hex) {
        if (c != ' ')
            digits += c;
    }
    Bytes out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>((nibble(digits[i]) << 4) | nibble(digits[i + 1])));
    }
    return out;
}

inline Bytes RandomBytes(std::mt19937_64& rng, size_t n) {
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// Records the error lines written while it lives.
class LogRecorder {
  public:
    LogRecorder() {
        engine::log::SetEnabled(true);
        engine::log::SetSink(&LogRecorder::Record, this);
    }
    ~LogRecorder() { engine::log::SetSink(nullptr, nullptr); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const std::vector<std::string>& Errors() const { return errors_; }

  private:
    static void Record(engine::log::Level level, std::string_view text, void* user) {
        if (level == engine::log::Level::Error) {
            static_cast<LogRecorder*>(user)->errors_.emplace_back(text);
        }
    }
    std::vector<std::string> errors_;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// ECB through OpenSSL's DES over whole blocks; `decrypt` runs the inverse cipher.
inline Bytes OpenSslDesEcb(const Bytes& key, const Bytes& data, bool decrypt = false) {
    DES_cblock k;
    std::copy(key.begin(), key.begin() + 8, k);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    Bytes out(data.size());
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        DES_cblock in, res;
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(i),
                  data.begin() + static_cast<std::ptrdiff_t>(i + 8), in);
        DES_ecb_encrypt(&in, &res, &ks, decrypt ? DES_DECRYPT : DES_ENCRYPT);
        std::copy(res, res + 8, out.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}
#pragma GCC diagnostic pop

}  // namespace crypt_test
