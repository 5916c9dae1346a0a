/*
 * Splits marked-up UTF-8 into plain UTF-32 text plus lists of links and emojis that refer to
 * positions in that text. Parse() walks the input once, collecting literal bytes and decoding them
 * whenever a position is needed. Anything that is not a complete, accepted tag or a known entity
 * stays in the text as written, so malformed markup shows up instead of raising an error.
 */
#include "engine/ui/text/InlineMarkup.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "engine/ui/text/TextLayout.h"
#include "engine/ui/text/Utf.h"

namespace engine::text {

namespace {

struct Attribute {
    std::string_view name;
    std::string value;
};

// Sets length only on a match; an unknown entity is left to the caller, which keeps the ampersand
// as text.
std::optional<char> Entity(std::string_view s, std::size_t& length) {
    struct E {
        std::string_view code;
        char c;
    };
    for (const E& e : {E{"&lt;", '<'}, E{"&gt;", '>'}, E{"&amp;", '&'}, E{"&quot;", '"'}}) {
        if (s.starts_with(e.code)) {
            length = e.code.size();
            return e.c;
        }
    }
    return std::nullopt;
}

// Decodes in a single pass, so output is not decoded again: "&amp;lt;" becomes "&lt;" and not "<".
std::string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 0;
        if (auto c = s[i] == '&' ? Entity(s.substr(i), length) : std::nullopt) {
            out += *c;
            i += length;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Parses `<NAME ATTR="V" ...>` or `<NAME ... />` at the start of `s`; the whole tag's length
// and its attributes, or nothing when `s` does not start with such a tag.
std::optional<std::vector<Attribute>> Tag(std::string_view s, std::string_view name,
                                          std::size_t& length, bool& selfClosing) {
    if (!s.starts_with("<") || !s.substr(1).starts_with(name)) {
        return std::nullopt;
    }
    std::size_t i = 1 + name.size();
    std::vector<Attribute> attributes;
    selfClosing = false;
    while (i < s.size()) {
        const std::size_t spaces = i;
        while (i < s.size() && s[i] == ' ') {
            ++i;
        }
        // Tested before the space check below, so a tag without attributes, such as "<a>", is
        // accepted.
        if (i < s.size() && s[i] == '>') {
            length = i + 1;
            return attributes;
        }
        if (s.substr(i).starts_with("/>")) {
            selfClosing = true;
            length = i + 2;
            return attributes;
        }
        // Each attribute also needs a space before it, so two attributes run together reject the
        // tag.
        if (i == spaces) {
            return std::nullopt;  // "<ab": another tag name
        }
        const std::size_t nameStart = i;
        while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) {
            ++i;
        }
        if (i == nameStart || !s.substr(i).starts_with("=\"")) {
            return std::nullopt;
        }
        const std::string_view attrName = s.substr(nameStart, i - nameStart);
        i += 2;
        // Only a quote ends the value, so it may contain ">" or "/>" freely, while a quote inside
        // it has to be written as &quot;.
        const std::size_t close = s.find('"', i);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The name is a view into the markup, but the value is an owned string because unescaping
        // can change it.
        attributes.push_back({attrName, Unescape(s.substr(i, close - i))});
        i = close + 1;
    }
    return std::nullopt;
}

// The first of several attributes with the same name wins. The pointer is valid only while the
// vector lives unchanged.
const std::string* Find(const std::vector<Attribute>& attributes, std::string_view name) {
    for (const Attribute& a : attributes) {
        if (a.name == name) {
            return &a.value;
        }
    }
    return nullptr;
}

}  // namespace

// For example, Hi <a href="x">you</a> gives the text "Hi you" and one link with value "x", id 0,
// first 3 and end 6.
InlineMarkup InlineMarkup::Parse(std::string_view markup) {
    InlineMarkup out;
    std::string pending;  // literal UTF-8 not yet decoded
    // Has to run before any position is taken from out.text.size(), since pending bytes are not
    // counted there yet. Positions count UTF-32 characters, not input bytes.
    auto flush = [&] {
        std::u32string literal = DecodeUtf8(pending);
        // A box character typed literally becomes U+FFFD, so each one left in the text belongs to
        // an entry in emojis.
        std::replace(literal.begin(), literal.end(), kInlineBoxChar, char32_t{0xFFFD});
        out.text += literal;
        pending.clear();
    };
    bool inLink = false;
    for (std::size_t i = 0; i < markup.size();) {
        const std::string_view rest = markup.substr(i);
        std::size_t length = 0;
        bool selfClosing = false;
        if (rest[0] == '&') {
            if (auto c = Entity(rest, length)) {
                pending += *c;
                i += length;
                continue;
            }
        } else if (rest[0] == '<') {
            // Outside a link, "</a>" falls through and stays as text.
            if (inLink && rest.starts_with("</a>")) {
                flush();
                out.links.back().end = out.text.size();
                inLink = false;
                i += 4;
                continue;
            }
            if (auto attrs = Tag(rest, "a", length, selfClosing);
                attrs && !inLink && !selfClosing && Find(*attrs, "href") != nullptr) {
                LinkSpan link;
                link.value = *Find(*attrs, "href");
                link.id = static_cast<int>(out.links.size());
                if (const std::string* id = Find(*attrs, "id")) {
                    int parsed = 0;
                    auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), parsed);
                    // The whole value must be a number that fits an int: "7" replaces the default
                    // id, while "7x", an empty value or an overflow keeps the link's index.
                    if (ec == std::errc() && end == id->data() + id->size()) {
                        link.id = parsed;
                    }
                }
                flush();
                link.first = link.end = out.text.size();
                out.links.push_back(std::move(link));
                inLink = true;
                i += length;
                continue;
            }
            if (auto attrs = Tag(rest, "emoji", length, selfClosing);
                attrs && Find(*attrs, "name") != nullptr) {
                flush();
                // The position is taken before the box is appended, so it is the index of the box
                // itself.
                out.emojis.push_back({*Find(*attrs, "name"), out.text.size()});
                out.text += kInlineBoxChar;
                i += length;
                continue;
            }
        }
        // Moving bytewise does not split characters: the bytes gather in pending, and "<" and "&"
        // cannot occur inside a multi-byte UTF-8 sequence.
        pending += rest[0];
        ++i;
    }
    flush();
    // A link that is never closed runs to the end of the text.
    if (inLink) {
        out.links.back().end = out.text.size();
    }
    return out;
}

}  // namespace engine::text
