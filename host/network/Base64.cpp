/*
 * Encodes and decodes Base64 with an alphabet that can be replaced at run time. The lookup tables
 * are built and checked as a whole, then published as a shared pointer to const data. Each
 * conversion takes that pointer once under the lock and works without it afterwards, so a change
 * of alphabet in the middle of a call leaves that call on its old tables.
 */
#include "host/network/Base64.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/log/Log.h"

Base64& Base64::Inst() {
    static Base64 instance;
    return instance;
}

Base64::Base64() : m_tables(Build(kStandardAlphabet)) {}

std::shared_ptr<const Base64::Tables> Base64::Build(std::string_view alphabet) {
    if (alphabet.size() != 64) {
        throw std::invalid_argument("Base64 alphabet must hold 64 characters, got " +
                                    std::to_string(alphabet.size()));
    }
    std::array<bool, 128> standard{};
    for (char c : kStandardAlphabet) {
        standard[static_cast<uint8_t>(c)] = true;
    }
    // Together the checks demand a permutation of the standard alphabet: 64 characters, each one
    // standard and none repeated.
    std::array<bool, 128> seen{};
    auto tables = std::make_shared<Tables>();
    std::fill(std::begin(tables->reverse), std::end(tables->reverse), uint8_t{0});
    for (size_t i = 0; i < alphabet.size(); ++i) {
        const auto c = static_cast<uint8_t>(alphabet[i]);
        // The range test must stay first, because it keeps the index inside the 128-entry array.
        if (c >= 128 || !standard[c]) {
            throw std::invalid_argument("Base64 alphabet holds a non-standard character at " +
                                        std::to_string(i));
        }
        if (seen[c]) {
            throw std::invalid_argument(std::string("Base64 alphabet repeats '") +
                                        static_cast<char>(c) + "'");
        }
        seen[c] = true;
        tables->code[i] = c;
        tables->reverse[c] = static_cast<uint8_t>(i);
    }
    return tables;
}

void Base64::SetAlphabet(std::string_view alphabet) {
    auto tables = Build(alphabet);  // validate before anything changes
    Base64& inst = Inst();
    std::lock_guard lock(inst.m_lock);
    inst.m_tables = std::move(tables);
}

std::string Base64::Alphabet() {
    auto tables = Inst().Current();
    return std::string(std::begin(tables->code), std::end(tables->code));
}

std::shared_ptr<const Base64::Tables> Base64::Current() const {
    std::lock_guard lock(m_lock);
    return m_tables;
}

std::vector<uint8_t> Base64::Encode(std::span<const uint8_t> bytes) const {
    const auto tables = Current();
    const uint8_t* code = tables->code;
    const size_t n = bytes.size();
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    std::vector<uint8_t> out((n + 2) / 3 * 4);
    size_t i = 0;
    size_t o = 0;
    // Splits 24 bits into four 6-bit indexes: bytes 77, 97, 110 become 19, 22, 5, 46, which is
    // "TWFu" in the standard alphabet.
    for (; i + 3 <= n; i += 3) {
        const uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out[o++] = code[b0 >> 2];
        out[o++] = code[((b0 & 3) << 4) | (b1 >> 4)];
        out[o++] = code[((b1 & 15) << 2) | (b2 >> 6)];
        out[o++] = code[b2 & 63];
    }
    if (n - i == 2) {
        const uint8_t b0 = bytes[i], b1 = bytes[i + 1];
        out[o++] = code[b0 >> 2];
        out[o++] = code[((b0 & 3) << 4) | (b1 >> 4)];
        out[o++] = code[(b1 & 15) << 2];
        out[o++] = kPad;
    } else if (n - i == 1) {
        // The two leftover bits move to the top of the second index: 77 gives 19 and 16, "TQ" in
        // the standard alphabet, followed by two pads.
        const uint8_t b0 = bytes[i];
        out[o++] = code[b0 >> 2];
        out[o++] = code[(b0 & 3) << 4];
        out[o++] = kPad;
        out[o++] = kPad;
    }
    return out;
}

std::vector<uint8_t> Base64::Decode(std::span<const uint8_t> chars) const {
    const size_t n = chars.size();
    if (n == 0) {
        return {};
    }
    // Checked up front because the bytes later index the reverse table directly.
    for (size_t i = 0; i < n; ++i) {
        if (chars[i] >= 128) {
            throw std::invalid_argument("Base64 input holds a non-ASCII byte at " +
                                        std::to_string(i));
        }
    }
    size_t pad = 0;
    // Without this guard, a short input ending in pads would make the size below wrap around, as 3
    // / 4 * 3 is 0.
    if (n > 3) {
        if (chars[n - 1] == kPad) {
            pad = chars[n - 2] == kPad ? 2 : 1;
        }
    }
    std::vector<uint8_t> out(n / 4 * 3 - pad);
    if (n % 4 != 0) {
        engine::log::Error("error buffer: Base64 input length " + std::to_string(n) +
                           " is not a multiple of 4");
        // The buffer is returned as allocated, filled with zeros: 10 characters without padding
        // give 6 zero bytes. Callers get the log entry, not an exception.
        return out;
    }
    const auto tables = Current();
    const uint8_t* reverse = tables->reverse;
    size_t o = 0;
    for (size_t i = 0; i < n; i += 4) {
        const uint8_t c0 = reverse[chars[i]], c1 = reverse[chars[i + 1]];
        const uint8_t c2 = reverse[chars[i + 2]], c3 = reverse[chars[i + 3]];
        const uint8_t group[3] = {static_cast<uint8_t>((c0 << 2) | (c1 >> 4)),
                                  static_cast<uint8_t>(((c1 & 15) << 4) | (c2 >> 2)),
                                  static_cast<uint8_t>(((c2 & 3) << 6) | c3)};
        // The size limit drops the bytes that padding stands for: 8 characters ending in two pads
        // give 8 / 4 * 3 - 2 = 4 bytes, so the last group contributes just its first.
        for (size_t k = 0; k < 3 && o < out.size(); ++k) {
            out[o++] = group[k];
        }
    }
    return out;
}
