/*
 * Opens font faces through FreeType and converts their measurements and bitmaps into the plain
 * records that text layout uses. Both ways of opening end in Check(), which takes over the raw
 * face and either wraps it or releases it. Measuring, rendering and line metrics first go through
 * SetSize(), since a FreeType face holds one current size and one glyph slot that each load
 * overwrites. Results are copied out before returning, so callers never hold pointers into the
 * face.
 */
#include "engine/ui/text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace engine::text {

namespace {

// One rasteriser library for the process, opened on first use and kept to the end (faces
// in static caches may close after any other static would have gone).
FT_Library Library() {
    // The initialiser runs once, so a failed start is remembered as null and every later attempt
    // to open a face reports it.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
    }();
    return library;
}

// Converts 26.6 fixed point (64 units per pixel) to whole pixels, rounding to nearest with halves
// going up: 95 gives 1, 96 (1.5 pixels) gives 2, and -96 gives -1.
int Pixels(FT_Pos value26_6) {
    return static_cast<int>((value26_6 + 32) >> 6);
}

}  // namespace

FontFace::FontFace(FT_Face face, Bytes bytes, std::string name)
    : face_(face), bytes_(std::move(bytes)), name_(std::move(name)) {}

FontFace::~FontFace() {
    // The destructor body runs before members are destroyed, so bytes_ is still there while
    // FreeType closes the face.
    FT_Done_Face(face_);
}

// Owns the face from the moment of the call, so each refusal has to release it before returning.
std::unique_ptr<FontFace> FontFace::Check(FT_Face face, Bytes bytes, std::string name,
                                          std::string& error) {
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        error = "the font has no scalable outlines";
        return nullptr;
    }
    // GlyphIndex() passes Unicode codepoints, which FT_Get_Char_Index interprets through the
    // selected character map.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        error = "the font has no Unicode character map";
        return nullptr;
    }
    return std::unique_ptr<FontFace>(new FontFace(face, std::move(bytes), std::move(name)));
}

std::unique_ptr<FontFace> FontFace::FromBytes(Bytes bytes, int faceIndex, std::string name,
                                              std::string& error) {
    FT_Library library = Library();
    if (library == nullptr) {
        error = "the font rasteriser cannot start";
        return nullptr;
    }
    if (bytes == nullptr || bytes->empty()) {
        error = "the font is empty";
        return nullptr;
    }
    FT_Face face = nullptr;
    // FreeType reads from this buffer without copying it, so the shared pointer travels on into
    // the FontFace. Moving the pointer leaves the data at the same address.
    if (FT_New_Memory_Face(library, bytes->data(), static_cast<FT_Long>(bytes->size()), faceIndex,
                           &face) != 0) {
        error = "not a readable font";
        return nullptr;
    }
    return Check(face, std::move(bytes), std::move(name), error);
}

std::unique_ptr<FontFace> FontFace::FromFile(const std::string& path, int faceIndex,
                                             std::string& error) {
    FT_Library library = Library();
    if (library == nullptr) {
        error = "the font rasteriser cannot start";
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), faceIndex, &face) != 0) {
        error = "not a readable font file";
        return nullptr;
    }
    // FreeType reads the file by itself here, so there are no bytes to keep alive.
    return Check(face, nullptr, path, error);
}

std::string FontFace::familyName() const {
    return face_->family_name != nullptr ? face_->family_name : "";
}

long FontFace::glyphCount() const {
    return face_->num_glyphs;
}

std::uint32_t FontFace::GlyphIndex(char32_t codepoint) const {
    return FT_Get_Char_Index(face_, codepoint);
}

// Skips the FreeType call when the size is already current, which is the usual case while many
// glyphs of one text are measured. Zero marks that no size is known to be set; FontChain clamps
// its sizes to at least 1.
bool FontFace::SetSize(int pixelSize) {
    if (pixelSize == currentSize_) {
        return true;
    }
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        // Forgets the old size, so the next request sets it again instead of relying on the state
        // after a failure.
        currentSize_ = 0;
        return false;
    }
    currentSize_ = pixelSize;
    return true;
}

bool FontFace::Measure(std::uint32_t glyphIndex, int pixelSize, GlyphRecord& out) {
    // Nothing is written to the record until the load succeeds, so FontChain can pass the same
    // record on to its next face.
    if (!SetSize(pixelSize) || FT_Load_Glyph(face_, glyphIndex, FT_LOAD_DEFAULT) != 0) {
        return false;
    }
    const FT_Glyph_Metrics& m = face_->glyph->metrics;
    out.size = pixelSize;
    out.glyphIndex = glyphIndex;
    out.advance = Pixels(face_->glyph->advance.x);
    out.width = Pixels(m.width);
    out.height = Pixels(m.height);
    out.bearingX = Pixels(m.horiBearingX);
    out.bearingY = Pixels(m.horiBearingY);
    return true;
}

bool FontFace::Render(std::uint32_t glyphIndex, int pixelSize, GlyphBitmap& out) {
    if (!SetSize(pixelSize) || FT_Load_Glyph(face_, glyphIndex, FT_LOAD_RENDER) != 0) {
        return false;
    }
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // The output is packed at exactly width bytes per row, unlike the source, whose rows are pitch
    // bytes apart and may be padded.
    out.coverage.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::uint8_t* to = out.coverage.data() + static_cast<std::size_t>(y) * out.width;
        for (int x = 0; x < out.width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, highest bit first: x = 10 reads byte 1 with mask 0x20. Set
                // bits become full coverage.
                to[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
            } else {
                to[x] = row[x];
            }
        }
    }
    // An empty bitmap counts as success whatever its mode, so a space renders as nothing instead
    // of being reported as refused.
    return bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.pixel_mode == FT_PIXEL_MODE_MONO ||
           out.width == 0 || out.height == 0;
}

LineMetrics FontFace::Line(int pixelSize) {
    LineMetrics line;
    if (!SetSize(pixelSize)) {
        return line;
    }
    const FT_Size_Metrics& m = face_->size->metrics;
    line.ascender = Pixels(m.ascender);
    line.descender = Pixels(m.descender);
    // Computed from the rounded values so the three fields agree exactly: ascender 15 and
    // descender -4 give 19. The font's own line height, which may include a gap, is not used.
    line.height = line.ascender - line.descender;
    return line;
}

}  // namespace engine::text
