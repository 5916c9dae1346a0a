#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "engine/ui/text/FontFace.h"
#include "engine/ui/text/GlyphRecord.h"

namespace engine {
class Font;
}

namespace engine::text {

// A font as text layout sees it: faces in lookup order (a character comes from the first
// face that has it) and the glyph records measured from them, cached by (size, codepoint)
// so each character is measured once per size. The default font is DejaVu Sans followed
// by the CJK fallback faces; a font asset's chain is its own face followed by the default
// chain. Main thread only.
class FontChain {
  public:
    // Pixel sizes outside this range are clamped to it.
    static constexpr int kMinSize = 1;
    static constexpr int kMaxSize = 1000;
    static int ClampSize(int size);

    // A font file of the default chain; a collection file (.ttc) names the face by index.
    struct FontFile {
        std::string path;
        int faceIndex = 0;
    };
    // DejaVu Sans, WenQuanYi Micro Hei, Droid Sans Fallback from the system's font folders.
    static std::vector<FontFile> StandardFiles();
    // Replaces the files of the default chain (standard files when never called); chains
    // made for font assets before the call keep the faces they had.
    static void SetDefaultFiles(std::vector<FontFile> files);
    static FontChain& Default();
    // The chain of a font asset, made once per asset and dropped when the asset is
    // destroyed. Null with `error` set when the asset's bytes are not a usable font.
    static std::shared_ptr<FontChain> ForAsset(const std::shared_ptr<Font>& font,
                                               std::string* error = nullptr);

    const std::string& name() const { return name_; }
    // Unique to this chain for the whole process (never reused after it is gone), so
    // caches of what was drawn with it can be keyed by it.
    std::uint64_t id() const { return id_; }
    // Expires when the chain is destroyed, so what is kept per chain can be let go.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    // The record of `codepoint` at `size`, measured now if it is not cached yet. A character
    // no face has gets the first face's missing-glyph box with `found` false.
    GlyphRecord Glyph(char32_t codepoint, int size);
    // Measures every character of `text` at `size` that is not cached yet.
    void Prepare(std::u32string_view text, int size);
    // Renders the glyph a record of this chain describes (from the face that supplied
    // it). False when that face is gone or refuses the glyph.
    bool Render(const GlyphRecord& glyph, GlyphBitmap& out);
    // The first face's line metrics at `size` (the size itself as height without faces).
    LineMetrics Line(int size);

    std::size_t cachedGlyphCount() const { return glyphs_.size(); }
    // The faces of the chain that could be opened, in lookup order.
    std::vector<const FontFace*> faces();

    // Lazily opened face of a font file; a file that cannot be opened is skipped with one
    // warning.
    struct Slot;
    FontChain(std::string name, std::vector<std::shared_ptr<Slot>> slots);
    ~FontChain();

  private:
    GlyphRecord MeasureGlyph(char32_t codepoint, int size);

    std::string name_;
    std::uint64_t id_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    std::vector<std::shared_ptr<Slot>> slots_;
    absl::flat_hash_map<std::uint64_t, GlyphRecord> glyphs_;
    absl::flat_hash_map<int, LineMetrics> lines_;
};

}  // namespace engine::text
