/*
 * Renders glyphs on demand and packs them into square texture pages, one atlas per font chain and
 * pixel size, kept in a process-wide map. For finds or makes the atlas, and Get then looks a glyph
 * up by face and index. On a miss Get renders the glyph through the chain and hands the bitmap to
 * Pack, which finds room on a page, writes the pixels and returns the place as an entry. Later
 * requests are answered from the stored entry alone.
 */
#include "engine/render/GlyphAtlas.h"

#include <stb_rect_pack.h>

#include <algorithm>
#include <map>
#include <utility>

namespace engine {

namespace {

// Free pixels around every glyph, so sampling at a glyph's edge never reads its neighbour.
constexpr int kPadding = 1;

struct Kept {
    std::weak_ptr<const void> chain;  // the atlas goes when its chain has gone
    std::unique_ptr<GlyphAtlas> atlas;
};

std::map<std::pair<std::uint64_t, int>, Kept>& Atlases() {
    static std::map<std::pair<std::uint64_t, int>, Kept> atlases;
    return atlases;
}

// Whatever colour the vertices give shows through the coverage in the alpha channel.
std::vector<std::uint8_t> TransparentWhite(int side) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4, 255);
    for (std::size_t i = 3; i < px.size(); i += 4) {
        px[i] = 0;
    }
    return px;
}

// Doubles the side until the rectangle fits: 600 by 40 goes from 512 to 1024. Growth stops at
// kMaxPageSide, so Pack refuses larger rectangles beforehand.
int PageSideFor(int w, int h) {
    int side = GlyphAtlas::kPageSide;
    while (side < std::max(w, h) && side < GlyphAtlas::kMaxPageSide) {
        side *= 2;
    }
    return side;
}

}  // namespace

// The packer keeps pointers into itself and into the node array. Both live on the heap, so their
// addresses hold when the vector of pages grows and moves its elements.
struct GlyphAtlas::Page {
    std::shared_ptr<Texture> texture;
    std::unique_ptr<stbrp_context> packer;
    std::vector<stbrp_node> nodes;

    Page(int side, const std::string& name)
        : texture(std::make_shared<Texture>(name, "", side, side, TransparentWhite(side))),
          packer(std::make_unique<stbrp_context>()),
          nodes(static_cast<std::size_t>(side)) {
        // One node per pixel of width lets the packer place rectangles at exact widths, without
        // rounding them up.
        stbrp_init_target(packer.get(), side, side, nodes.data(), static_cast<int>(nodes.size()));
    }
};

GlyphAtlas::GlyphAtlas(text::FontChain& chain, int size)
    : chain_(chain), size_(text::FontChain::ClampSize(size)) {}

GlyphAtlas::~GlyphAtlas() = default;

const std::shared_ptr<Texture>& GlyphAtlas::page(int index) const {
    return pages_[index].texture;
}

std::size_t GlyphAtlas::pageCount() const {
    return pages_.size();
}

GlyphAtlas& GlyphAtlas::For(text::FontChain& chain, int size) {
    // Clamped before the lookup, so requests that clamp to one size share one atlas.
    size = text::FontChain::ClampSize(size);
    auto& atlases = Atlases();
    auto it = atlases.find({chain.id(), size});
    if (it == atlases.end()) {
        // Runs only on a miss, which keeps the usual lookup cheap. An atlas holds a plain
        // reference to its chain and must not render once that chain has gone.
        std::erase_if(atlases, [](const auto& entry) { return entry.second.chain.expired(); });
        it = atlases
                 .emplace(std::pair{chain.id(), size},
                          Kept{chain.lifetime(), std::make_unique<GlyphAtlas>(chain, size)})
                 .first;
    }
    return *it->second.atlas;
}

std::size_t GlyphAtlas::count() {
    return Atlases().size();
}

void GlyphAtlas::ClearAll() {
    Atlases().clear();
}

const GlyphAtlas::Entry& GlyphAtlas::Get(const text::GlyphRecord& glyph) {
    // The face fills the high 32 bits and the glyph index the low ones: face 2, index 36 gives
    // 8589934628. The size is left out because the whole atlas has one.
    const std::uint64_t key = (static_cast<std::uint64_t>(glyph.face) << 32) | glyph.glyphIndex;
    auto [it, inserted] = entries_.try_emplace(key);
    // A glyph that fails to render or has no pixels keeps the default entry, page -1, and is not
    // rendered again. The returned reference holds only until a later call adds a glyph, since the
    // flat map moves its entries when it grows.
    if (inserted) {
        text::GlyphRecord record = glyph;
        record.size = size_;
        text::GlyphBitmap bitmap;
        if (chain_.Render(record, bitmap) && bitmap.width > 0 && bitmap.height > 0) {
            it->second = Pack(bitmap);
        }
    }
    return it->second;
}

GlyphAtlas::Entry GlyphAtlas::Pack(const text::GlyphBitmap& bitmap) {
    stbrp_rect rect{};
    rect.w = bitmap.width + 2 * kPadding;
    rect.h = bitmap.height + 2 * kPadding;
    if (rect.w > kMaxPageSide || rect.h > kMaxPageSide) {
        return {};
    }
    int index = -1;
    // Pages are tried oldest first, so small glyphs still fill gaps left on earlier pages.
    for (int i = 0; i < static_cast<int>(pages_.size()) && index < 0; ++i) {
        Page& page = pages_[i];
        if (page.texture->width() >= rect.w && page.texture->height() >= rect.h &&
            stbrp_pack_rects(page.packer.get(), &rect, 1) != 0 && rect.was_packed != 0) {
            index = i;
        }
    }
    if (index < 0) {
        pages_.emplace_back(PageSideFor(rect.w, rect.h), "glyphs " + chain_.name() + " " +
                                                             std::to_string(size_) + " #" +
                                                             std::to_string(pages_.size()));
        index = static_cast<int>(pages_.size()) - 1;
        if (stbrp_pack_rects(pages_.back().packer.get(), &rect, 1) == 0 || rect.was_packed == 0) {
            return {};
        }
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4, 255);
    for (std::size_t i = 0; i < bitmap.coverage.size(); ++i) {
        rgba[i * 4 + 3] = bitmap.coverage[i];
    }
    Texture& texture = *pages_[index].texture;
    // The packed rectangle includes the padding. A 10 by 12 bitmap reserves 12 by 14, and if that
    // lands at (0, 0) its pixels start at (1, 1).
    const int x = rect.x + kPadding, y = rect.y + kPadding;
    texture.WritePixels(x, y, bitmap.width, bitmap.height, rgba);
    // Pages are square, so one side length turns both x and y into fractions.
    const float side = static_cast<float>(texture.width());
    Entry entry;
    entry.page = index;
    entry.uv = {x / side, y / side, bitmap.width / side, bitmap.height / side};
    entry.width = bitmap.width;
    entry.height = bitmap.height;
    entry.left = bitmap.left;
    entry.top = bitmap.top;
    return entry;
}

}  // namespace engine
