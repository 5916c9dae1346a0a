#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/text/GlyphRecord.h"

typedef struct FT_FaceRec_* FT_Face;

namespace engine::text {

// The coverage of one rendered glyph: `width` x `height` bytes, rows from the top, 0 (none)
// to 255 (full); (left, top) is the top-left corner of the bitmap from the pen position on
// the baseline, y up.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    std::vector<std::uint8_t> coverage;
};

// One scalable face opened with the glyph rasteriser, read either from bytes it keeps
// alive (a font asset) or from a font file (a system font). Main thread only, like the
// rasteriser library it belongs to.
class FontFace {
  public:
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    // Null with `error` saying why when the bytes are not a usable font: unreadable, no
    // scalable outlines, or no Unicode character map.
    static std::unique_ptr<FontFace> FromBytes(Bytes bytes, int faceIndex, std::string name,
                                               std::string& error);
    static std::unique_ptr<FontFace> FromFile(const std::string& path, int faceIndex,
                                              std::string& error);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The file path or asset name it was opened from.
    const std::string& name() const { return name_; }
    std::string familyName() const;
    long glyphCount() const;

    // The face's glyph index for `codepoint`; 0 when it has none.
    std::uint32_t GlyphIndex(char32_t codepoint) const;
    // Measures glyph `glyphIndex` at `pixelSize` into `out` (codepoint, face and found are
    // left to the caller). False when the rasteriser refuses the glyph.
    bool Measure(std::uint32_t glyphIndex, int pixelSize, GlyphRecord& out);
    LineMetrics Line(int pixelSize);
    // Renders glyph `glyphIndex` at `pixelSize`, hinted as Measure measures it. False
    // when the rasteriser refuses the glyph.
    bool Render(std::uint32_t glyphIndex, int pixelSize, GlyphBitmap& out);

  private:
    FontFace(FT_Face face, Bytes bytes, std::string name);
    static std::unique_ptr<FontFace> Check(FT_Face face, Bytes bytes, std::string name,
                                           std::string& error);
    bool SetSize(int pixelSize);

    FT_Face face_;
    Bytes bytes_;  // the memory the face reads from, when it came from bytes
    std::string name_;
    int currentSize_ = 0;
};

}  // namespace engine::text
