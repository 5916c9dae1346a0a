#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace engine {

// Hash for maps keyed by std::string that are looked up by std::string_view without
// making a string: pair it with std::equal_to<> in an unordered map.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace engine
