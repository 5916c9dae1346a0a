#pragma once

#include <string>
#include <string_view>

namespace engine::text {

// UTF-8 to code points; invalid bytes become U+FFFD, so any input can be laid out.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace engine::text
