/*
 * Keeps filled cells in a map keyed by cell, and ties each object instantiated from a tile's
 * template to its entry. Entries are made only for non-null tiles, so an entry's presence means
 * the cell is filled and the entry count is the tile count.
 */
#include "engine/tilemap/TileMap.h"

#include <utility>

#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/VectorFields.h"

namespace engine {

void TileMap::SetTile(Vec3Int cell, std::shared_ptr<Tile> tile) {
    auto it = cells_.find(cell);
    if (it != cells_.end()) {
        if (it->second.tile == tile) {
            return;
        }
        Destroy(it->second.instance.Get());
        // Erased even when another tile follows: a new tile without a template must not inherit
        // the old instance.
        cells_.erase(it);
    }
    if (tile == nullptr) {
        return;
    }
    Cell& c = cells_[cell];
    c.tile = std::move(tile);
    if (c.tile->objectTemplate != nullptr) {
        if (SceneObject* object = Instantiate(*c.tile->objectTemplate, sceneObject())) {
            // Worked out once, at placement: changing cellSize or tileAnchor later does not move
            // objects already placed. With the defaults, cell (2, 3, 0) puts its object at (2.5,
            // 3.5, 0).
            object->transform()->SetLocalPosition(GetCellAnchorLocal(cell));
            c.instance = Ref<SceneObject>(object);
        }
    }
}

std::shared_ptr<Tile> TileMap::GetTile(Vec3Int cell) const {
    auto it = cells_.find(cell);
    return it != cells_.end() ? it->second.tile : nullptr;
}

SceneObject* TileMap::GetInstantiatedObject(Vec3Int cell) const {
    auto it = cells_.find(cell);
    return it != cells_.end() ? it->second.instance.Get() : nullptr;
}

void TileMap::ClearAllTiles() {
    for (auto& [cell, c] : cells_) {
        Destroy(c.instance.Get());
    }
    cells_.clear();
}

Vec3 TileMap::CellToLocal(Vec3Int cell) const {
    return {static_cast<float>(cell.x) * cellSize.x, static_cast<float>(cell.y) * cellSize.y,
            static_cast<float>(cell.z) * cellSize.z};
}

Vec3 TileMap::GetCellAnchorLocal(Vec3Int cell) const {
    return CellToLocal(cell) + Scale(tileAnchor, cellSize);
}

void RegisterTileMapComponents() {
    // The static makes repeated calls register the type only once.
    static const bool registered = ComponentRegistry::Register<TileMap>({
        Vec3Field("cellSize", &TileMap::cellSize),
        Vec3Field("tileAnchor", &TileMap::tileAnchor),
    });
    (void)registered;
}

}  // namespace engine
