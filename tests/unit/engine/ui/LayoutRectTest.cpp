#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"

namespace {

using engine::LayoutRect;
using engine::SceneObject;
using engine::Vec2;

class LayoutRectTest : public ::testing::Test {
  protected:
    void SetUp() override { engine::Application::Reset(); }
    void TearDown() override { engine::Application::Reset(); }

    LayoutRect* MakeRect(const char* name, SceneObject* parent, Vec2 size,
                         Vec2 pivot = {0.5f, 0.5f}, Vec2 position = {}) {
        SceneObject* o = SceneObject::Create(name, parent);
        auto* r = o->AddComponent<LayoutRect>();
        r->size = size;
        r->pivot = pivot;
        r->position = position;
        return r;
    }
};

void ExpectNear(Vec2 actual, Vec2 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}

void ExpectCorners(const std::array<Vec2, 4>& c, Vec2 bl, Vec2 tl, Vec2 tr, Vec2 br) {
    ExpectNear(c[0], bl, "bottom-left");
    ExpectNear(c[1], tl, "top-left");
    ExpectNear(c[2], tr, "top-right");
    ExpectNear(c[3], br, "bottom-right");
}

TEST_F(LayoutRectTest, RootRectangleSitsAtItsPositionAroundItsPivot) {
    LayoutRect* r = MakeRect("r", nullptr, {100, 50}, {0.25f, 0}, {10, 20});
    ExpectCorners(r->GetWorldCorners(), {-15, 20}, {-15, 70}, {85, 70}, {85, 20});
}

TEST_F(LayoutRectTest, AnchorsPlaceAndStretchChildrenInTheParent) {
    LayoutRect* parent = MakeRect("p", nullptr, {200, 100});  // world -100..100, -50..50
    // Pinned to the top-right corner by its own top-right corner, 10 px inside.
    LayoutRect* corner = MakeRect("c", parent->sceneObject(), {20, 10}, {1, 1}, {-10, -10});
    corner->anchorMin = corner->anchorMax = {1, 1};
    ExpectCorners(corner->GetWorldCorners(), {70, 30}, {70, 40}, {90, 40}, {90, 30});

    // Stretched over the left half, 4 px smaller each way than the anchors' span.
    LayoutRect* half = MakeRect("h", parent->sceneObject(), {-8, -8});
    half->anchorMin = {0, 0};
    half->anchorMax = {0.5f, 1};
    ExpectNear(half->RectSize(), {92, 92}, "stretched size");
    ExpectCorners(half->GetWorldCorners(), {-96, -46}, {-96, 46}, {-4, 46}, {-4, -46});
}

TEST_F(LayoutRectTest, ObjectsWithoutARectanglePassTheParentOn) {
    LayoutRect* parent = MakeRect("p", nullptr, {200, 100}, {0.5f, 0.5f}, {1000, 0});
    SceneObject* group = SceneObject::Create("group", parent->sceneObject());
    LayoutRect* child = MakeRect("c", group, {10, 10}, {0, 0});
    child->anchorMin = child->anchorMax = {0, 0};
    EXPECT_EQ(child->ParentRect(), parent);
    ExpectNear(child->GetWorldCorners()[0], {900, -50}, "at the parent's bottom-left");
}

TEST_F(LayoutRectTest, RotationAndScaleTurnAroundThePivotAndCarryToChildren) {
    LayoutRect* parent = MakeRect("p", nullptr, {100, 50}, {0.5f, 0.5f}, {10, 0});
    parent->rotation = 90;  // counter-clockwise
    ExpectCorners(parent->GetWorldCorners(), {35, -50}, {-15, -50}, {-15, 50}, {35, 50});

    LayoutRect* child = MakeRect("c", parent->sceneObject(), {10, 10}, {0.5f, 0.5f}, {20, 0});
    child->scale = {2, 2};
    // 20 along the parent's x, which now points up; twice its size.
    ExpectCorners(child->GetWorldCorners(), {20, 10}, {0, 10}, {0, 30}, {20, 30});
}

TEST_F(LayoutRectTest, WorldAndLocalPointsRoundTrip) {
    LayoutRect* parent = MakeRect("p", nullptr, {100, 50}, {0.3f, 0.7f}, {5, -7});
    parent->rotation = 33;
    parent->scale = {1.5f, 0.5f};
    LayoutRect* child = MakeRect("c", parent->sceneObject(), {10, 20}, {0, 1}, {3, 4});
    child->rotation = -71;
    const Vec2 local{2.5f, -3.25f};
    const Vec2 world = child->LocalToWorld(local);
    ExpectNear(*child->WorldToLocal(world), local, "round trip");
    ExpectNear(*child->WorldToLocal(child->GetWorldCorners()[2]), child->GetLocalCorners()[2],
               "top-right corner");

    child->scale = {0, 1};
    EXPECT_FALSE(child->WorldToLocal(world).has_value()) << "a flattened rectangle has no inverse";
}

TEST_F(LayoutRectTest, SerializedFieldsSetTheRectangle) {
    SceneObject* o = SceneObject::Create("o");
    auto* r = dynamic_cast<LayoutRect*>(
        o->AddComponent("LayoutRect", nlohmann::json{{"anchorMin", {0, 0}},
                                                     {"anchorMax", {1, 1}},
                                                     {"pivot", {0, 1}},
                                                     {"position", {3, 4}},
                                                     {"size", {160, 40}},
                                                     {"rotation", 15},
                                                     {"scale", {2, 3}}}));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->anchorMax, (Vec2{1, 1}));
    EXPECT_EQ(r->pivot, (Vec2{0, 1}));
    EXPECT_EQ(r->position, (Vec2{3, 4}));
    EXPECT_EQ(r->size, (Vec2{160, 40}));
    EXPECT_EQ(r->rotation, 15);
    EXPECT_EQ(r->scale, (Vec2{2, 3}));

    // A value of the wrong shape is refused and the field keeps its value.
    auto* other = dynamic_cast<LayoutRect*>(
        SceneObject::Create("p")->AddComponent("LayoutRect", nlohmann::json{{"size", {1, 2, 3}}}));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->size, (Vec2{100, 100}));
}

}  // namespace
