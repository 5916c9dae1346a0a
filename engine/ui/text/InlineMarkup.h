#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine::text {

// The markup of inline-emoji text:
//   <a href="VALUE">shown text</a>   a link; clicking the shown text reports VALUE and the
//                                    link's id: the id="N" attribute when given, else the
//                                    link's position among the text's links (from 0)
//   <emoji name="NAME"/>             an inline emoji: a fixed-size box in the text's flow
//   &lt; &gt; &amp; &quot;           the characters < > & "
// Attribute values are double-quoted. Anything else, including a tag that is not exactly
// one of these (an <a> inside a link, a stray </a>), stays in the text as written; a link
// left open runs to the end of the text.
struct LinkSpan {
    std::string value;
    int id = 0;
    std::size_t first = 0;  // characters [first, end) of the shown text
    std::size_t end = 0;
};

struct EmojiSpan {
    std::string name;
    std::size_t index = 0;  // of its box character in the shown text
};

struct InlineMarkup {
    std::u32string text;  // shown text; each emoji is one kInlineBoxChar
    std::vector<LinkSpan> links;
    std::vector<EmojiSpan> emojis;

    static InlineMarkup Parse(std::string_view markup);
};

}  // namespace engine::text
