/*
 * Refuses unsuitable asset names and offers small ASCII helpers, with no shared state. Whole-name
 * tests run first, then characters, then path components, so a name with several faults gets the
 * first reason in that order. Case folding touches A to Z alone, whatever the locale.
 */
#include "engine/assets/AssetName.h"

namespace engine {

std::string CheckRelativeName(std::string_view name) {
    if (name.empty()) {
        return "the name is empty";
    }
    if (name.front() == '/') {
        return "the name is an absolute path";
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c > 0x7e) {
            return "the name holds a character outside printable ASCII";
        }
        if (c == '\\' || c == ':' || c == '|') {
            return std::string("the name holds the character '") + static_cast<char>(c) + "'";
        }
    }
    size_t start = 0;
    // The "<=" catches a trailing slash: for "a/", start reaches 2, the size, and the empty part
    // is refused. For "a", start also becomes 2, past size 1, and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        std::string_view part = name.substr(start, end - start);
        if (part.empty()) {
            return "the name has an empty path component";
        }
        if (part == "." || part == "..") {
            return "the name has a '" + std::string(part) + "' path component";
        }
        start = end + 1;
    }
    return {};
}

std::string_view LastComponent(std::string_view name) {
    size_t slash = name.rfind('/');
    // The result views the caller's characters, so it must not outlive them.
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

namespace {
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

}  // namespace engine
