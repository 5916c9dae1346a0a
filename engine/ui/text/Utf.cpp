/*
 * Converts text between UTF-8 and UTF-32 in both directions, putting U+FFFD wherever the input
 * holds something that is not valid text.
 */
#include "engine/ui/text/Utf.h"

#include <utf8.h>

#include <iterator>

namespace engine::text {

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    if (utf8::is_valid(text.begin(), text.end())) {
        utf8::unchecked::utf8to32(text.begin(), text.end(), std::back_inserter(out));
        return out;
    }
    std::string fixed;
    fixed.reserve(text.size() + 8);
    // The unchecked conversion needs valid input, so bad bytes are first replaced in a copy.
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(fixed), 0xFFFD);
    utf8::unchecked::utf8to32(fixed.begin(), fixed.end(), std::back_inserter(out));
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // unchecked::append checks nothing, so surrogates and values past U+10FFFF are swapped
        // here.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        utf8::unchecked::append(static_cast<std::uint32_t>(c), std::back_inserter(out));
    }
    return out;
}

}  // namespace engine::text
