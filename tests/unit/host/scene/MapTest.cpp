/*
 * Tests map units that place themselves on a grid of square cells, and a manager that puts a
 * marker tile into the tile map of a child named "battle". Scenes are built from JSON, so the
 * tests also cover how fields and enum values are read from scene data. Units are laid out by an
 * explicit call, while the manager has done its work by the time its object is spawned.
 */
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "engine/tilemap/TileMap.h"
#include "engine/ui/LayoutRect.h"
#include "host/scene/MapUnit.h"
#include "host/scene/TilemapManager.h"

namespace {

using namespace Corvane;
using engine::LayoutRect;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class MapTest : public scenetest::SceneTest {};

// A map of 10 x 8 cells with one unit of each kind, as a map-editing scene holds them.
constexpr const char* kMap = R"({
  "name": "Map", "rect": {"pivot": [0, 0], "size": [1200, 960]},
  "components": [{"type": "MapSceneEditor", "fields": {"m_MapID": 12, "m_Size": [10, 8]}}],
  "children": [
    {"name": "Rock", "rect": {"size": [10, 10]}, "components": [{"type": "MapObstacle",
      "fields": {"m_UnitID": 7, "position": [2, 3], "size": [1, 2], "type": 2}}]},
    {"name": "Hero", "rect": {}, "components": [{"type": "MapPlayer",
      "fields": {"type": "Player", "position": [0, 0], "size": [1, 1]}}]},
    {"name": "Odd", "rect": {}, "components": [{"type": "MapDecorator", "fields": {"type": 42}}]},
    {"name": "Plain", "components": [{"type": "MapGround"}]},
    {"name": "Tool", "components": [{"type": "EditMapTool"}]}
  ]
})";

// The map's 1200 x 960 rectangle over 10 x 8 cells makes a cell 120 wide and high, and the
// expected positions and sizes are multiples of that.
TEST_F(MapTest, UnitsComeFromSceneDataAndLayThemselvesOutOnTheGrid) {
    SceneObject* map = SpawnJson(kMap);
    ASSERT_NE(map, nullptr);
    auto* editor = map->GetComponent<MapSceneEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->m_MapID, 12);
    EXPECT_EQ(editor->m_Size, (engine::Vec2Int{10, 8}));

    // Asking for the base type finds the derived component, which is how one call serves units of
    // every kind here.
    auto* rock = map->FindChild("Rock")->GetComponent<MapUnit>();
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->TypeName(), std::string("MapObstacle"));
    EXPECT_EQ(rock->m_UnitID, 7);
    // Scene data may give an enum as a number, as with the 2 here, or by name, as with Hero's
    // "Player".
    EXPECT_EQ(rock->type, MapUnitType::Obstacle);
    // Position (2, 3) becomes 2 * 120 = 240 and 3 * 120 = 360, and size (1, 2) becomes 120 x 240.
    // Pivot and anchors are set to the lower-left corner, so that the position means the unit's
    // own corner and not its centre.
    rock->SetSizeAndPos();
    // An object has a LayoutRect as its transform only when its data has a "rect" entry; otherwise
    // the cast gives null, as for Plain below.
    auto* rect = dynamic_cast<LayoutRect*>(rock->transform());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->localPosition(), (Vec3{240, 360, 0}));
    EXPECT_EQ(rect->rectSize(), (Vec2{120, 240}));
    EXPECT_EQ(rect->pivot(), (Vec2{0, 0}));
    EXPECT_EQ(rect->anchorMin(), (Vec2{0, 0}));
    EXPECT_EQ(rect->anchorMax(), (Vec2{0, 0}));
    // Cell (2, 3) of a map whose own pivot is its lower-left corner.
    EXPECT_EQ(rect->GetWorldCorners()[0], (Vec3{240, 360, 0}));
    // Corner 2 lies opposite corner 0: 240 + 120 = 360 and 360 + 240 = 600.
    EXPECT_EQ(rect->GetWorldCorners()[2], (Vec3{360, 600, 0}));

    EXPECT_EQ(map->FindChild("Hero")->GetComponent<MapUnit>()->type, MapUnitType::Player);
    EXPECT_EQ(static_cast<int>(map->FindChild("Odd")->GetComponent<MapUnit>()->type), 42)
        << "a value outside the list is kept";
    // Plain gives no type in its data, so this is the default value.
    EXPECT_EQ(map->FindChild("Plain")->GetComponent<MapUnit>()->type, MapUnitType::Ground);
    EXPECT_NE(map->FindChild("Tool")->GetComponent<EditMapTool>(), nullptr);

    // A unit without a layout rectangle stays where it is.
    SceneObject* plain = map->FindChild("Plain");
    plain->GetComponent<MapUnit>()->SetSizeAndPos();
    EXPECT_EQ(dynamic_cast<LayoutRect*>(plain->transform()), nullptr);
}

// The component class does not decide the type field: even a MapObstacle starts as Ground until
// scene data or code sets it.
TEST_F(MapTest, EveryKindStartsAsGround) {
    SceneObject* o = SceneObject::Create("units");
    for (const char* kind : {"MapUnit", "MapGround", "MapObstacle", "MapTrigger", "MapPlayer",
                             "MapMonster", "MapDecorator"}) {
        // Adding by name goes through the component registry, so a kind that is not registered as
        // a MapUnit shows up here as null.
        auto* unit = dynamic_cast<MapUnit*>(o->AddComponent(std::string(kind)));
        ASSERT_NE(unit, nullptr) << kind;
        EXPECT_EQ(unit->type, MapUnitType::Ground) << kind;
    }
}

TEST_F(MapTest, SetHeadAddsTheHeadOnce) {
    struct Case {
        const char* name;
        const char* head;
        const char* expected;
    };
    // The head is added unless the name already starts with it. "ob" is itself the beginning of
    // "obs_" but does not contain all of it, so it still gets the head.
    const Case cases[] = {
        {"Rock", "obs_", "obs_Rock"},
        {"obs_Rock", "obs_", "obs_Rock"},
        {"ob", "obs_", "obs_ob"},  // shorter than the head
        {"Rock", "", "Rock"},
    };
    for (const Case& c : cases) {
        SceneObject* o = SceneObject::Create(c.name);
        auto* unit = o->AddComponent<MapUnit>();
        // The second call must change nothing, which shows that the head does not pile up.
        unit->SetHead(c.head);
        unit->SetHead(c.head);
        EXPECT_EQ(o->name(), c.expected) << c.name << " with " << c.head;
    }
}

TEST_F(MapTest, TheManagerPlacesTheMarkerInTheBattleMap) {
    OpenBundle({
        {"Marker.prefab", R"({"name": "Marker"})"},
        {"Editor.prefab", R"({"name": "Editor",
          "components": [{"type": "TilemapManager", "fields": {
              "go": {"$asset": {"name": "Marker", "type": "template"}},
              "grass": {"object": {"$asset": {"name": "Marker", "type": "template"}}}}}],
          "children": [{"name": "Other", "components": [{"type": "TileMap"}]},
                       {"name": "battle", "components": [{"type": "TileMap",
                         "fields": {"cellSize": [2, 2, 0]}}]}]})"},
    });
    SceneObject* editor = Spawn("Editor");
    ASSERT_NE(editor, nullptr);
    auto* manager = editor->GetComponent<TilemapManager>();
    auto* battle = editor->FindChild("battle")->GetComponent<engine::TileMap>();
    // The map is chosen by the child's name: Other comes first and has a TileMap too, yet it is
    // passed over and stays empty.
    EXPECT_EQ(manager->_tilemap.Get(), battle);
    EXPECT_NE(manager->grass, nullptr);
    EXPECT_EQ(battle->tileCount(), 1u);
    // ASSERT, because the next line dereferences the tile of this cell.
    ASSERT_TRUE(battle->HasTile({10, 10, 0}));
    EXPECT_EQ(battle->GetTile({10, 10, 0})->objectTemplate, Template("Marker"));
    SceneObject* marker = battle->GetInstantiatedObject({10, 10, 0});
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->name(), "Marker");
    EXPECT_EQ(marker->parent(), battle->sceneObject());
    // Objects sit at the middle of their cell in x and y: (10 + 0.5) * 2 = 21. The cell depth of 0
    // leaves z at 0.
    EXPECT_EQ(marker->transform()->localPosition(), (Vec3{21, 21, 0}));
    EXPECT_EQ(editor->FindChild("Other")->GetComponent<engine::TileMap>()->tileCount(), 0u);
}

// Here the child has the right name but no TileMap, so spawning must succeed and leave the
// manager's reference null.
TEST_F(MapTest, TheManagerWithoutABattleMapDoesNothing) {
    SceneObject* editor = SpawnJson(R"({"name": "Editor",
        "components": [{"type": "TilemapManager"}], "children": [{"name": "battle"}]})");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetComponent<TilemapManager>()->_tilemap.Get(), nullptr);
}

}  // namespace
