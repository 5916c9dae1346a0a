#pragma once

#include <string_view>

// Nesting bound for the JSON read from bundles. Every walk over a parsed document that
// follows it (copies, checks, instantiation, output) recurses once per level, so a
// document nested deeper than a bundle ever needs is refused before it is parsed.
namespace engine {

constexpr int kMaxJsonDepth = 256;

// Whether arrays and objects in `text` nest more than `limit` levels deep. Reads the
// text once; brackets inside strings do not count. Meant for text about to be parsed:
// on malformed text the answer is only a bound.
bool JsonNestedDeeperThan(std::string_view text, int limit = kMaxJsonDepth);

}  // namespace engine
