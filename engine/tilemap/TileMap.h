#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "engine/assets/Asset.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "engine/math/VectorInt.h"

namespace engine {

class SceneObject;

// What a cell of a tile map holds: a sprite to show and an object template whose
// instance the map places at the cell. Tiles are shared between cells and maps.
class Tile {
  public:
    std::shared_ptr<Sprite> sprite;
    std::shared_ptr<ObjectTemplate> objectTemplate;
};

// A grid of cells on its scene object, each holding at most one tile. Cell (x, y, z) has
// its corner at (x, y, z) x `cellSize` in the object's local space; a tile's object is
// instantiated under the map's object at the cell's anchor point (`tileAnchor`, fractions
// of the cell) and lives as long as the tile stays in its cell.
class TileMap : public Component {
    CORVANE_COMPONENT("TileMap")

  public:
    Vec3 cellSize{1, 1, 0};
    Vec3 tileAnchor{0.5f, 0.5f, 0};

    // Puts `tile` into the cell (null empties it). A different tile replaces the one there,
    // whose object is destroyed; setting the tile a cell already holds changes nothing.
    void SetTile(Vec3Int cell, std::shared_ptr<Tile> tile);
    // The cell's tile; null for an empty cell.
    std::shared_ptr<Tile> GetTile(Vec3Int cell) const;
    bool HasTile(Vec3Int cell) const { return cells_.count(cell) != 0; }
    // The object placed for the cell's tile; null when the cell is empty, its tile has no
    // template, or the object has been destroyed.
    SceneObject* GetInstantiatedObject(Vec3Int cell) const;
    std::size_t tileCount() const { return cells_.size(); }
    void ClearAllTiles();

    // Local positions of the cell's corner and of its anchor point.
    Vec3 CellToLocal(Vec3Int cell) const;
    Vec3 GetCellAnchorLocal(Vec3Int cell) const;

  private:
    struct Cell {
        std::shared_ptr<Tile> tile;
        Ref<SceneObject> instance;
    };
    std::map<Vec3Int, Cell> cells_;
};

// Registers the tile map's component type (explicitly: nothing else links it in).
void RegisterTileMapComponents();

}  // namespace engine
