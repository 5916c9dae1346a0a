#pragma once

#include <string>
#include <string_view>

// Rules for names read from bundles and content trees. Every such name is outside
// input: it may end up in a file path, a cache key or a file list line, so only plain
// relative paths are accepted.
namespace engine {

// A relative path of one or more components separated by "/": no empty component, no
// "." or "..", no leading "/", no backslash, no drive colon, only printable ASCII other
// than "|" (the file list's separator). Returns an empty string when the name is fine,
// else the reason it is refused.
std::string CheckRelativeName(std::string_view name);

// The part after the last "/" (the whole name when it has none).
std::string_view LastComponent(std::string_view name);

// ASCII case-insensitive equality, as asset names are matched.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

std::string ToLowerAscii(std::string_view text);

}  // namespace engine
