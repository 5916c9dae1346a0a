#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "engine/assets/Asset.h"
#include "engine/math/Vector.h"
#include "engine/ui/text/FontChain.h"

namespace engine {

// The rendered glyphs of one font chain at one pixel size, packed into atlas pages:
// white textures whose alpha is the glyph's coverage, so a glyph drawn with a vertex
// colour shows in that colour. A glyph is rendered and packed the first time it is asked
// for; a page that is full is followed by a new one. Main thread only.
class GlyphAtlas {
  public:
    static constexpr int kPageSide = 512;
    static constexpr int kMaxPageSide = 4096;

    struct Entry {
        int page = -1;  // -1: nothing to draw (a space, or a glyph too large to pack)
        Rect uv;        // in the page, fractions of its size, rows from the top
        int width = 0;
        int height = 0;
        int left = 0;  // the bitmap's top-left corner from the pen on the baseline, y up
        int top = 0;
    };

    GlyphAtlas(text::FontChain& chain, int size);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The atlas of `chain` at `size` (made on first use). Making one lets go of the
    // atlases of chains that are gone.
    static GlyphAtlas& For(text::FontChain& chain, int size);
    static std::size_t count();
    // Forgets every atlas (their pages go once nobody draws them any more).
    static void ClearAll();

    // The entry of a glyph record measured by this atlas's chain at its size.
    const Entry& Get(const text::GlyphRecord& glyph);
    const std::shared_ptr<Texture>& page(int index) const;
    std::size_t pageCount() const;
    int size() const { return size_; }

  private:
    struct Page;
    Entry Pack(const text::GlyphBitmap& bitmap);

    text::FontChain& chain_;
    int size_;
    std::vector<Page> pages_;
    absl::flat_hash_map<std::uint64_t, Entry> entries_;  // by face and glyph index
};

}  // namespace engine
