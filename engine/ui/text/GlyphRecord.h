#pragma once

#include <cstdint>

namespace engine::text {

// What layout needs of one character at one pixel size. Sizes are whole pixels: the
// advance is the hinted pen advance, and width/height/bearings are the grid-fitted box
// of the glyph's outline (bearingX from the pen to the box's left edge, bearingY from
// the baseline up to its top edge).
struct GlyphRecord {
    char32_t codepoint = 0;
    int size = 0;  // the pixel size the record was measured at
    int advance = 0;
    int width = 0;
    int height = 0;
    int bearingX = 0;
    int bearingY = 0;
    std::uint32_t glyphIndex = 0;  // in the face that supplied it
    std::uint16_t face = 0;        // position of that face in its font's chain
    bool found = false;            // false: no face has it; the record is the missing-glyph box
};

// Vertical metrics of a font at one pixel size, in whole pixels (descender <= 0).
struct LineMetrics {
    int ascender = 0;
    int descender = 0;
    int height = 0;  // ascender - descender
};

}  // namespace engine::text
