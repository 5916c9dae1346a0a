#include "host/assets/CacheLRU.h"

namespace Miraldo {

std::string KeyText(const CacheKey& key) {
    if (const auto* s = std::get_if<std::string>(&key)) {
        return *s;
    }
    return std::to_string(std::get<int32_t>(key));
}

namespace detail {

size_t HashText(std::string_view s) noexcept {
    return std::hash<std::string_view>{}(s);
}

// Placeholder keys never equal a text key; the multiply spreads consecutive integers
// over every bit the map's probing reads.
size_t HashNumber(int32_t i) noexcept {
    return (static_cast<size_t>(static_cast<uint32_t>(i)) + 1) * 0x9e3779b97f4a7c15ull;
}

}  // namespace detail

}  // namespace Miraldo
