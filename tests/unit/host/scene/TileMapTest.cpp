/*
 * Tests that a tile map creates a tile's object when the tile is set, keeps it while that tile
 * holds its cell, and destroys it when the tile is replaced or removed. One map is taken through
 * these steps in sequence, so each step relies on the cells left by the one before.
 */
#include <gtest/gtest.h>

#include <memory>

#include "SceneFixture.h"
#include "engine/tilemap/TileMap.h"

namespace {

using engine::SceneObject;
using engine::Tile;
using engine::TileMap;
using engine::Vec3;

class TileMapTest : public scenetest::SceneTest {};

TEST_F(TileMapTest, TilesPlaceTheirObjectsWhileTheyHoldTheirCell) {
    OpenBundle({{"Tree.prefab", R"({"name": "Tree"})"}, {"Rock.prefab", R"({"name": "Rock"})"}});
    auto tree = std::make_shared<Tile>();
    tree->objectTemplate = Template("Tree");
    auto rock = std::make_shared<Tile>();
    rock->objectTemplate = Template("Rock");
    auto empty = std::make_shared<Tile>();  // a tile without an object

    SceneObject* o = SceneObject::Create("map");
    auto* map = o->AddComponent<TileMap>();
    // Cell (1, 2, 3) gives x = 1.5 * 10 = 15 and y = 2.5 * 20 = 50, the middle of the cell, but z
    // = 3 * 1 = 3 without the half step.
    map->cellSize = {10, 20, 1};
    map->SetTile({1, 2, 3}, tree);
    map->SetTile({-1, 0, 0}, empty);
    SceneObject* placed = map->GetInstantiatedObject({1, 2, 3});
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->parent(), o);
    EXPECT_EQ(placed->transform()->localPosition(), (Vec3{15, 50, 3}));
    EXPECT_EQ(map->GetInstantiatedObject({-1, 0, 0}), nullptr);
    // A tile without an object still occupies its cell, so it is found here and counted below.
    EXPECT_EQ(map->GetTile({-1, 0, 0}), empty);
    EXPECT_EQ(map->GetTile({0, 0, 0}), nullptr);

    map->SetTile({1, 2, 3}, tree);  // the same tile: the same object
    EXPECT_EQ(map->GetInstantiatedObject({1, 2, 3}), placed);

    map->SetTile({1, 2, 3}, rock);  // replaced: the old object goes at the end of the frame
    SceneObject* rockObject = map->GetInstantiatedObject({1, 2, 3});
    ASSERT_NE(rockObject, nullptr);
    EXPECT_EQ(rockObject->name(), "Rock");
    // The replaced object still exists until the frame ends, so a reference can be taken to it
    // now.
    engine::Ref<SceneObject> old(placed);
    RunFrames(1);
    EXPECT_EQ(old.Get(), nullptr);
    EXPECT_EQ(map->tileCount(), 2u);

    map->SetTile({1, 2, 3}, nullptr);
    EXPECT_FALSE(map->HasTile({1, 2, 3}));
    // The cell of the empty tile is the one still filled at this point.
    map->ClearAllTiles();
    EXPECT_EQ(map->tileCount(), 0u);
    // The rock was removed above, but no frame has run since, so its pointer is still good for
    // making the reference.
    engine::Ref<SceneObject> rockRef(rockObject);
    RunFrames(1);
    EXPECT_EQ(rockRef.Get(), nullptr);
    EXPECT_EQ(o->childCount(), 0u);
}

}  // namespace
