/*
 * When created, finds the tile map on the child "battle", remembers it and sets one tile there
 * that carries the template `go`. If the child or its map is missing, it logs a warning and
 * changes nothing.
 */
#include "host/scene/TilemapManager.h"

#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace Corvane {

void TilemapManager::OnCreate() {
    engine::SceneObject* battle = sceneObject()->FindChild("battle");
    engine::TileMap* map = battle != nullptr ? battle->GetComponent<engine::TileMap>() : nullptr;
    if (map == nullptr) {
        engine::log::Warning("TilemapManager: \"" + sceneObject()->name() +
                             "\" has no child \"battle\" with a tile map");
        return;
    }
    _tilemap = engine::Ref<engine::TileMap>(map);
    auto marker = std::make_shared<engine::Tile>();
    marker->objectTemplate = go;
    map->SetTile(kMarkerCell, std::move(marker));
}

}  // namespace Corvane
