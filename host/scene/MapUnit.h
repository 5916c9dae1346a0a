#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Component.h"
#include "engine/math/VectorInt.h"

namespace Corvane {

// The kinds of map unit. Scene data may hold values outside the list; they are kept.
enum class MapUnitType : std::int32_t {
    Ground = 1,
    Obstacle = 2,
    Trigger = 3,
    Player = 4,
    Monster = 5,
    Decorator = 6,
};

// One unit of a grid map in a map-editing scene: a UI object holding the unit's number,
// its grid cell and its extent in cells, laid out on a grid of `r` UI units per cell.
class MapUnit : public engine::Component {
    CORVANE_COMPONENT("MapUnit")

  public:
    static constexpr float r = 120.0f;

    std::int32_t m_UnitID = 0;
    engine::Vec2Int position;
    engine::Vec2Int size;
    MapUnitType type = MapUnitType::Ground;

    // Puts `head` in front of the object's name unless the name already starts with it.
    void SetHead(const std::string& head);
    // Lays the object's rectangle out on the grid: anchored and pivoted at its parent's
    // lower-left corner, `size` cells large, at `position` cells. An object without a
    // layout rectangle is left as it is (with a warning).
    void SetSizeAndPos();
};

// One unit type per kind, for scene data to name; they add nothing to MapUnit.
#define CORVANE_MAP_UNIT_KIND(NAME) \
    class NAME : public MapUnit {   \
        CORVANE_COMPONENT(#NAME)    \
    };
CORVANE_MAP_UNIT_KIND(MapGround)
CORVANE_MAP_UNIT_KIND(MapObstacle)
CORVANE_MAP_UNIT_KIND(MapTrigger)
CORVANE_MAP_UNIT_KIND(MapPlayer)
CORVANE_MAP_UNIT_KIND(MapMonster)
CORVANE_MAP_UNIT_KIND(MapDecorator)
#undef CORVANE_MAP_UNIT_KIND

// A map of a map-editing scene: its number and its size in cells.
class MapSceneEditor : public engine::Component {
    CORVANE_COMPONENT("MapSceneEditor")

  public:
    std::int32_t m_MapID = 0;
    engine::Vec2Int m_Size;
};

// Marks the editing tool's object in a map-editing scene; it has no steps of its own.
class EditMapTool : public engine::Component {
    CORVANE_COMPONENT("EditMapTool")
};

}  // namespace Corvane
