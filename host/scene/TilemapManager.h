#pragma once

#include <memory>

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/tilemap/TileMap.h"

namespace Corvane {

// Puts a marker tile into the "battle" tile map below its object when it is created: a
// tile placing an instance of `go` at the cell (10, 10, 0).
class TilemapManager : public engine::Component {
    CORVANE_COMPONENT("TilemapManager")

  public:
    static constexpr engine::Vec3Int kMarkerCell{10, 10, 0};

    // Tiles for the four kinds of unit, kept for the scene's use.
    std::shared_ptr<engine::Tile> grass;
    std::shared_ptr<engine::Tile> player;
    std::shared_ptr<engine::Tile> trigger;
    std::shared_ptr<engine::Tile> monster;
    // The tile map worked on: the one of the child "battle" once created.
    engine::Ref<engine::TileMap> _tilemap;
    std::shared_ptr<engine::ObjectTemplate> go;

    void OnCreate() override;
};

}  // namespace Corvane
