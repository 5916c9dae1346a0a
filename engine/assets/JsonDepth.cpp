/*
 * Measures bracket nesting in one pass over the raw text with a counter and an in-string flag,
 * without recursion or allocation.
 */
#include "engine/assets/JsonDepth.h"

namespace engine {

bool JsonNestedDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Counts the bracket just opened, so with limit 2 the text [[1]] passes and [[[ stops
            // at its third bracket.
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace engine
