#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/RenderBackend.h"

namespace engine {

class Graphic;
class Texture;

// The triangles of one graphic in frame pixels (from the top-left corner): one part per
// texture it draws with (an image has one; a text label one per atlas page its glyphs are
// on).
struct GraphicMesh {
    struct Part {
        std::shared_ptr<Texture> texture;
        std::vector<RenderVertex> vertices;
        std::vector<int> indices;
    };
    std::vector<Part> parts;
};

// The meshes of the graphics drawn, kept from frame to frame: a graphic's mesh is built
// again only when something it is made from changed (its dirty flag, placement,
// rectangle, colour and the alpha of its groups, texture contents, image type and fill,
// the font of a label), so a UI at rest reuses every mesh. Graphics not drawn in a frame
// lose their meshes at its end.
class GraphicMeshCache {
  public:
    // The graphic's mesh for a frame `screenHeight` pixels high; `alpha` multiplies its
    // colour's alpha.
    const GraphicMesh& Get(Graphic& graphic, float alpha, float screenHeight);
    // Drops the meshes of graphics not asked for since the last call.
    void EndFrame();
    void Clear() { entries_.clear(); }
    // Meshes built since the cache was made (what tests and benchmarks watch).
    std::uint64_t builds() const { return builds_; }
    std::size_t size() const { return entries_.size(); }

  private:
    // Everything a mesh is made from, compared as a whole.
    struct Key {
        std::array<float, 24> numbers{};
        const void* texture = nullptr;
        const void* sprite = nullptr;
        std::uint64_t textureRevision = 0;
        std::uint64_t font = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        Key key;
        GraphicMesh mesh;
        bool used = false;
    };
    std::unordered_map<const Graphic*, Entry> entries_;
    std::uint64_t builds_ = 0;
};

}  // namespace engine
