/*
 * Turns images and text labels into textured triangles in frame pixels and keeps the result per
 * graphic. GraphicMeshCache::Get gathers what the mesh depends on into a key and returns the
 * stored mesh if neither the key nor the dirty flag shows a change. Otherwise it rebuilds through
 * BuildImage or BuildText, which both emit their quads with AppendQuad. Get marks each entry it
 * touches, and EndFrame, called once after a frame's graphics have been fetched, drops the
 * unmarked ones.
 */
#include "engine/render/GraphicMesh.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/Asset.h"
#include "engine/core/SceneObject.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/TextLabel.h"

namespace engine {

namespace {

// Appends the quad of local rectangle `r` showing texture rectangle `uv` (fractions, rows
// from the top when `uvFromTop`, else from the bottom) to `part`.
void AppendQuad(GraphicMesh::Part& part, const LayoutRect& rect, const Rect& r, const Rect& uv,
                bool uvFromTop, Color color, float screenHeight) {
    // Indices count from the part's existing vertices, so many quads can share one part.
    const int first = static_cast<int>(part.vertices.size());
    const float xs[2] = {r.x, r.x + r.width};
    const float ys[2] = {r.y, r.y + r.height};
    // Only v depends on where rows are counted from. With uv.y 0.25 and height 0.5 counted from
    // the bottom, the lower corners get v 0.75 and the upper ones 0.25.
    const float us[2] = {uv.x, uv.x + uv.width};
    // Texture rows and frame rows run from the top; the UI's y runs up.
    const float vs[2] = {uvFromTop ? uv.y + uv.height : 1 - uv.y,
                         uvFromTop ? uv.y : 1 - (uv.y + uv.height)};
    // Corners: bottom-left, top-left, top-right, bottom-right.
    const int corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const Affine3& world = rect.LocalToWorld();
    for (const auto& c : corner) {
        const Vec3 p = world.Point(Vec3{xs[c[0]], ys[c[1]], 0});
        // Flips y for the frame: a point at y 100 on a 600 pixel high screen lands at 500.
        part.vertices.push_back({Vec2{p.x, screenHeight - p.y}, color, Vec2{us[c[0]], vs[c[1]]}});
    }
    // Two triangles share the diagonal from bottom-left to top-right; with `first` at 4 they are
    // 4, 5, 6 and 4, 6, 7.
    part.indices.insert(part.indices.end(),
                        {first, first + 1, first + 2, first, first + 2, first + 3});
}

// Quads without a positive width and height are skipped, and an image left with none adds no part,
// so the mesh holds no empty draws.
void BuildImage(const Image& image, const LayoutRect& rect, Color color, float screenHeight,
                GraphicMesh& mesh) {
    GraphicMesh::Part part;
    part.texture = image.texture();
    for (const Image::Quad& q : image.Geometry()) {
        if (q.position.width > 0 && q.position.height > 0) {
            AppendQuad(part, rect, q.position, q.uv, false, color, screenHeight);
        }
    }
    if (!part.indices.empty()) {
        mesh.parts.push_back(std::move(part));
    }
}

void BuildText(TextLabel& label, const LayoutRect& rect, Color color, float screenHeight,
               GraphicMesh& mesh) {
    const text::TextLayout& layout = label.layout();
    if (layout.glyphs.empty()) {
        return;
    }
    GlyphAtlas& atlas = GlyphAtlas::For(label.fontChain(), label.fontSize());
    const Vec2 topLeft = label.boxTopLeft();
    // Indexed by atlas page number. Pages this label has no glyphs on stay as empty parts and are
    // left out at the end.
    std::vector<GraphicMesh::Part> pages;
    for (const text::PlacedGlyph& g : layout.glyphs) {
        if (g.box) {
            continue;  // inline boxes are drawn by whoever fills them
        }
        const GlyphAtlas::Entry& e = atlas.Get(g.glyph);
        if (e.page < 0) {
            continue;
        }
        if (pages.size() <= static_cast<std::size_t>(e.page)) {
            pages.resize(e.page + 1);
        }
        GraphicMesh::Part& part = pages[e.page];
        part.texture = atlas.page(e.page);
        const float left = topLeft.x + g.x + static_cast<float>(e.left);
        // The baseline is measured down from the top of the box, the bitmap's top up from the
        // baseline. With the box top at 100, baseline 20 and e.top 15, the glyph's top is at 95; a
        // height of 18 puts the quad's lower edge at 77.
        const float top = topLeft.y - g.baseline + static_cast<float>(e.top);
        AppendQuad(part, rect,
                   Rect{left, top - static_cast<float>(e.height), static_cast<float>(e.width),
                        static_cast<float>(e.height)},
                   e.uv, true, color, screenHeight);
    }
    for (GraphicMesh::Part& part : pages) {
        // Each glyph's quad moves (by less than half a pixel) so its top-left corner sits
        // on a whole pixel: its texels then land on pixels one to one, and no column or
        // row of a glyph is doubled or dropped by sampling.
        for (std::size_t q = 0; q + 3 < part.vertices.size(); q += 4) {
            const Vec2 corner = part.vertices[q + 1].position;  // top-left
            // Relies on AppendQuad adding four vertices per glyph with the top-left second. A
            // corner at (10.3, 20.6) gives a shift of (-0.3, 0.4), and moving all four vertices by
            // it keeps the quad's size.
            const Vec2 shift{std::round(corner.x) - corner.x, std::round(corner.y) - corner.y};
            for (std::size_t i = q; i < q + 4; ++i) {
                part.vertices[i].position = part.vertices[i].position + shift;
            }
        }
        if (!part.indices.empty()) {
            mesh.parts.push_back(std::move(part));
        }
    }
}

}  // namespace

// The returned mesh stays in the cache: it lasts until the entry is erased, and a later call for
// the same graphic may rebuild it in place.
const GraphicMesh& GraphicMeshCache::Get(Graphic& graphic, float alpha, float screenHeight) {
    Entry& entry = entries_[&graphic];
    entry.used = true;
    const LayoutRect* rect = graphic.rect();
    Color color = graphic.drawnColor();
    color.a *= alpha;

    // Fields that don't apply to a graphic keep their zero defaults, so they compare equal from
    // frame to frame.
    Key key;
    auto* image = dynamic_cast<Image*>(&graphic);
    auto* label = image == nullptr ? dynamic_cast<TextLabel*>(&graphic) : nullptr;
    if (rect != nullptr) {
        const Affine3& m = rect->LocalToWorld();
        const Rect r = rect->rect();
        key.numbers = {m.linear.m[0][0],
                       m.linear.m[0][1],
                       m.linear.m[0][2],
                       m.linear.m[1][0],
                       m.linear.m[1][1],
                       m.linear.m[1][2],
                       m.linear.m[2][0],
                       m.linear.m[2][1],
                       m.linear.m[2][2],
                       m.translation.x,
                       m.translation.y,
                       m.translation.z,
                       r.x,
                       r.y,
                       r.width,
                       r.height,
                       color.r,
                       color.g,
                       color.b,
                       color.a,
                       screenHeight};
    }
    if (image != nullptr) {
        const std::shared_ptr<Texture> texture = image->texture();
        key.texture = texture.get();
        key.sprite = image->sprite().get();
        key.textureRevision = texture != nullptr ? texture->revision() : 0;
        // Slots 0 to 20 hold the placement, rectangle, colour and screen height set above; 21 to
        // 23 are used by images alone.
        key.numbers[21] = static_cast<float>(image->type);
        key.numbers[22] = static_cast<float>(static_cast<int>(image->fillMethod) * 2 +
                                             static_cast<int>(image->fillOrigin));
        key.numbers[23] = image->fillAmount();
    } else if (label != nullptr) {
        key.font = label->fontChain().id();
    }
    // The key holds no label text, so a change of that kind has to arrive through the dirty flag.
    // A new input to the mesh needs either a place in the key or that flag.
    if (!graphic.dirty() && key == entry.key) {
        return entry.mesh;
    }
    // The key is stored and the flag cleared before the early return below, so a fully transparent
    // graphic keeps an empty mesh and isn't rebuilt each frame. Such empty builds count in builds_
    // too.
    entry.key = key;
    entry.mesh.parts.clear();
    ++builds_;
    graphic.ClearDirty();
    if (rect == nullptr || color.a <= 0) {
        return entry.mesh;
    }
    if (image != nullptr) {
        BuildImage(*image, *rect, color, screenHeight, entry.mesh);
    } else if (label != nullptr) {
        BuildText(*label, *rect, color, screenHeight, entry.mesh);
    }
    return entry.mesh;
}

// Clears the marks of the entries it keeps, so a second call with no Get in between would empty
// the cache.
void GraphicMeshCache::EndFrame() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.used) {
            it = entries_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

}  // namespace engine
