#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/ui/text/GlyphRecord.h"

namespace engine::text {

class FontChain;

// Where the text block sits in its box (rows: upper, middle, lower).
enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};
// Wrap: lines break to fit the box width. Overflow: lines break only at newlines.
enum class HorizontalOverflow { Wrap, Overflow };
// Truncate: only lines that fit the box height in full are shown. Overflow: all lines.
enum class VerticalOverflow { Truncate, Overflow };

struct TextSettings {
    int size = 14;  // pixels, clamped to the font's range
    float lineSpacing = 1;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalOverflow horizontalOverflow = HorizontalOverflow::Wrap;
    VerticalOverflow verticalOverflow = VerticalOverflow::Truncate;
    float width = 0;  // the box
    float height = 0;
};

// The character that stands for an inline box (an emoji) in laid-out text.
inline constexpr char32_t kInlineBoxChar = 0xFFFC;
// A fixed-size box laid out like one unbreakable character, centred on its line.
struct InlineBox {
    float width = 0;
    float height = 0;
};

// One laid-out character: its pen position (x from the box's left edge, the baseline's y
// from the box's top edge, downward) and its record. An inline box has `box` set and its
// size in `boxWidth`/`boxHeight`.
struct PlacedGlyph {
    std::size_t index = 0;  // in the text
    float x = 0;
    float baseline = 0;
    float advance = 0;
    GlyphRecord glyph;
    bool box = false;
    float boxWidth = 0;
    float boxHeight = 0;
};

struct TextLine {
    std::size_t first = 0;  // characters [first, end) of the text; the newline is not in it
    std::size_t end = 0;
    float x = 0;      // left edge after alignment
    float top = 0;    // from the box's top edge, downward
    float width = 0;  // without trailing spaces
};

// Line breaking and placement of one text with one font and settings. Advances are the
// glyph records' whole-pixel advances, without kerning, so the width of a line is the sum
// of its characters' advances.
//
// Break rules: a newline always breaks. When wrapping, a line may break after a run of
// spaces (the spaces stay at the end of the line and do not count toward its width) and
// before or after any CJK character or inline box, except before closing punctuation
// (，。、！？）」 and the like) and after opening punctuation (（「 and the like). A word
// longer than the line is broken between characters; every line holds at least one
// character.
struct TextLayout {
    std::vector<TextLine> lines;      // the visible lines
    std::vector<PlacedGlyph> glyphs;  // the characters of the visible lines
    float width = 0;                  // of the widest visible line
    float height = 0;                 // of the visible lines
    float lineHeight = 0;             // the font's line height times the line spacing
    int ascender = 0;
    std::size_t lineCount = 0;  // all lines, visible or not

    // `boxes` gives the size of each kInlineBoxChar in the text, in order; missing ones
    // are empty.
    static TextLayout Run(FontChain& font, std::u32string_view text, const TextSettings& settings,
                          std::span<const InlineBox> boxes = {});
};

// The width the text needs without wrapping (its widest line) and the height it needs
// when wrapped at the settings' width (all lines).
float PreferredWidth(FontChain& font, std::u32string_view text, const TextSettings& settings,
                     std::span<const InlineBox> boxes = {});
float PreferredHeight(FontChain& font, std::u32string_view text, const TextSettings& settings,
                      std::span<const InlineBox> boxes = {});

// Break classes used by the line breaker.
bool IsBreakingSpace(char32_t c);
bool IsCjk(char32_t c);
bool MayBreakBetween(char32_t before, char32_t after);

}  // namespace engine::text
