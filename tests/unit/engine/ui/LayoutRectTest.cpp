/*
 * Checks how a LayoutRect turns anchors, pivot, position and size into world corners, and how
 * points map back into it. MakeRect sets up the basic values, a test then changes anchors,
 * rotation or scale, and the expected corners are worked out by hand. The later tests cover a
 * rectangle taking the place of an object's plain transform and being filled from JSON fields.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"

namespace {

using engine::LayoutRect;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

class LayoutRectTest : public ::testing::Test {
  protected:
    // Resetting on both sides keeps scene objects of one test from being seen by another, as the
    // tests never destroy what they create.
    void SetUp() override { engine::Application::Reset(); }
    void TearDown() override { engine::Application::Reset(); }

    // The size given is a size delta: it equals the real size only while the anchors coincide.
    // Tests that pull the anchors apart pass zero or a negative value, meaning a difference from
    // the anchors' span.
    LayoutRect* MakeRect(const char* name, SceneObject* parent, Vec2 size,
                         Vec2 pivot = {0.5f, 0.5f}, Vec2 position = {}) {
        SceneObject* o = SceneObject::Create(name, parent);
        auto* r = o->AddComponent<LayoutRect>();
        r->SetSizeDelta(size);
        r->SetPivot(pivot);
        r->SetAnchoredPosition(position);
        return r;
    }
};

void ExpectNear(Vec2 actual, Vec2 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}

// Compares x and y and ignores z.
void ExpectNear(Vec3 actual, Vec2 expected, const char* what) {
    ExpectNear(Vec2{actual.x, actual.y}, expected, what);
}

// The corners run clockwise from the bottom left, the order in which GetWorldCorners returns them.
void ExpectCorners(const std::array<Vec3, 4>& c, Vec2 bl, Vec2 tl, Vec2 tr, Vec2 br) {
    ExpectNear(c[0], bl, "bottom-left");
    ExpectNear(c[1], tl, "top-left");
    ExpectNear(c[2], tr, "top-right");
    ExpectNear(c[3], br, "bottom-right");
}

TEST_F(LayoutRectTest, RootRectangleSitsAtItsPositionAroundItsPivot) {
    LayoutRect* r = MakeRect("r", nullptr, {100, 50}, {0.25f, 0}, {10, 20});
    // The pivot sits at (10, 20). A quarter of the width lies to its left, 10 - 0.25 * 100 = -15,
    // and with a pivot y of 0 the whole height lies above it.
    ExpectCorners(r->GetWorldCorners(), {-15, 20}, {-15, 70}, {85, 70}, {85, 20});
    EXPECT_EQ(r->sceneObject()->transform(), r) << "the rectangle is the object's placement";
}

TEST_F(LayoutRectTest, AnchorsPlaceAndStretchChildrenInTheParent) {
    LayoutRect* parent = MakeRect("p", nullptr, {200, 100});  // world -100..100, -50..50
    // Pinned to the top-right corner by its own top-right corner, 10 px inside.
    LayoutRect* corner = MakeRect("c", parent->sceneObject(), {20, 10}, {1, 1}, {-10, -10});
    corner->SetAnchorMin({1, 1});
    corner->SetAnchorMax({1, 1});
    // The parent's top-right corner is (100, 50); the offset of -10 puts the child's own corner at
    // (90, 40), and its 20 x 10 size leads down to (70, 30).
    ExpectCorners(corner->GetWorldCorners(), {70, 30}, {70, 40}, {90, 40}, {90, 30});

    // Stretched over the left half, 4 px smaller each way than the anchors' span.
    LayoutRect* half = MakeRect("h", parent->sceneObject(), {-8, -8});
    half->SetAnchorMin({0, 0});
    half->SetAnchorMax({0.5f, 1});
    // The anchors span 100 x 100 and the size delta takes 8 off each way.
    ExpectNear(half->rectSize(), {92, 92}, "stretched size");
    ExpectCorners(half->GetWorldCorners(), {-96, -46}, {-96, 46}, {-4, 46}, {-4, -46});

    // Resizing the parent moves and stretches what hangs on it (no stale placement).
    parent->SetSizeDelta({400, 100});
    // The parent now reaches x = 200, so the corner child ends at 190. The half is 400 / 2 - 8 =
    // 192 wide. Both were measured before the resize, so a cached result would show here.
    ExpectCorners(corner->GetWorldCorners(), {170, 30}, {170, 40}, {190, 40}, {190, 30});
    ExpectNear(half->rectSize(), {192, 92}, "stretched with the parent");
}

TEST_F(LayoutRectTest, EdgeOffsetsAndExplicitSizesAreViewsOfTheSameValues) {
    LayoutRect* parent = MakeRect("p", nullptr, {200, 100}, {0, 0});  // world 0..200, 0..100
    LayoutRect* r = MakeRect("r", parent->sceneObject(), {0, 0}, {0.25f, 0.5f});
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({1, 1});
    // Both offsets zero: exactly the parent's rectangle.
    ExpectCorners(r->GetWorldCorners(), {0, 0}, {0, 100}, {200, 100}, {200, 0});

    r->SetOffsetMin({10, 5});  // the top-right corner stays
    // Negative values pull the top-right corner inwards: 200 - 20 = 180 and 100 - 15 = 85.
    r->SetOffsetMax({-20, -15});
    ExpectCorners(r->GetWorldCorners(), {10, 5}, {10, 85}, {180, 85}, {180, 5});
    ExpectNear(r->offsetMin(), {10, 5}, "offsetMin reads back");
    ExpectNear(r->offsetMax(), {-20, -15}, "offsetMax reads back");

    // An explicit size keeps the anchors and grows around the pivot.
    r->SetSizeAlong(LayoutRect::Axis::Horizontal, 100);
    ExpectNear(r->rectSize(), {100, 80}, "width set");
    // The rectangle was 170 wide from x = 10, which puts the pivot at 10 + 0.25 * 170 = 52.5. A
    // quarter of the new width lies left of it: 52.5 - 25 = 27.5.
    ExpectNear(r->GetWorldCorners()[0], {27.5f, 5}, "shrunk around the pivot at 0.25");

    // Inset from an edge: 30 px from the right edge, 40 wide.
    r->SetInsetAndSize(LayoutRect::Edge::Right, 30, 40);
    // The right edge lands at 200 - 30 = 170 and the left one 40 before it. The vertical extent is
    // untouched until the Bottom call, which in turn leaves x alone.
    ExpectNear(r->GetWorldCorners()[0], {130, 5}, "left edge");
    ExpectNear(r->GetWorldCorners()[2], {170, 85}, "right edge");
    r->SetInsetAndSize(LayoutRect::Edge::Bottom, 10, 20);
    ExpectNear(r->GetWorldCorners()[0], {130, 10}, "bottom edge");
    ExpectNear(r->GetWorldCorners()[2], {170, 30}, "top edge");
}

TEST_F(LayoutRectTest, APlainTransformParentIsAZeroSizedRectangleAtItsOrigin) {
    LayoutRect* parent = MakeRect("p", nullptr, {200, 100}, {0.5f, 0.5f}, {1000, 0});
    SceneObject* group = SceneObject::Create("group", parent->sceneObject());
    group->transform()->SetLocalPosition({-100, -50, 0});  // the parent's bottom-left
    LayoutRect* child = MakeRect("c", group, {10, 10}, {0, 0});
    child->SetAnchorMin({1, 1});
    child->SetAnchorMax({1, 1});
    // Only the direct parent counts; the rectangle further up is not used in its place.
    EXPECT_EQ(child->parentRect(), nullptr);
    // The parent is centred on x = 1000 and 200 wide, so its bottom-left is (900, -50), where the
    // group sits. Anchors at (1, 1) make no difference within a zero-sized rectangle.
    ExpectNear(child->GetWorldCorners()[0], {900, -50}, "at the group's origin");
    ExpectNear(child->rectSize(), {10, 10}, "the anchors span nothing");
}

TEST_F(LayoutRectTest, RotationAndScaleTurnAroundThePivotAndCarryToChildren) {
    LayoutRect* parent = MakeRect("p", nullptr, {100, 50}, {0.5f, 0.5f}, {10, 0});
    parent->SetLocalEulerAngles({0, 0, 90});  // counter-clockwise
    // A quarter turn takes (x, y) to (-y, x): the bottom-left corner (-50, -25) becomes (25, -50),
    // and adding the position gives (35, -50). The corners keep their names while turning.
    ExpectCorners(parent->GetWorldCorners(), {35, -50}, {-15, -50}, {-15, 50}, {35, 50});

    // The parent's turn carries (20, 0) to (0, 20), so the child's pivot is at (10, 20) in the
    // world, and the doubled scale makes it 20 x 20 around that point.
    LayoutRect* child = MakeRect("c", parent->sceneObject(), {10, 10}, {0.5f, 0.5f}, {20, 0});
    child->SetLocalScale({2, 2, 1});
    // 20 along the parent's x, which now points up; twice its size.
    ExpectCorners(child->GetWorldCorners(), {20, 10}, {0, 10}, {0, 30}, {20, 30});
}

TEST_F(LayoutRectTest, PlanePointsMapIntoTheRectangle) {
    // Uneven pivots, angles and scales on both levels, so that a step missed or swapped in the
    // inverse can't cancel out in the round trip.
    LayoutRect* parent = MakeRect("p", nullptr, {100, 50}, {0.3f, 0.7f}, {5, -7});
    parent->SetLocalEulerAngles({0, 0, 33});
    parent->SetLocalScale({1.5f, 0.5f, 1});
    LayoutRect* child = MakeRect("c", parent->sceneObject(), {10, 20}, {0, 1}, {3, 4});
    child->SetLocalEulerAngles({0, 0, -71});
    // With the pivot at the top left, the child spans x 0..10 and y -20..0 locally, so this point
    // is inside it.
    const Vec3 world = child->TransformPoint({2.5f, -3.25f, 0});
    ExpectNear(*child->PlanePointToLocal({world.x, world.y}), {2.5f, -3.25f}, "round trip");
    EXPECT_TRUE(child->ContainsPlanePoint({world.x, world.y}));

    // Tilted about Y, a screen point still lands on the rectangle's plane.
    LayoutRect* tilted = MakeRect("t", nullptr, {100, 100});
    tilted->SetLocalEulerAngles({0, 60, 0});  // 100 wide, seen 50 wide
    // cos 60 is 0.5, so the half width of 50 shrinks to 25, which 24 is within and 26 is not.
    EXPECT_TRUE(tilted->ContainsPlanePoint({24, 0}));
    EXPECT_FALSE(tilted->ContainsPlanePoint({26, 0}));
    tilted->SetLocalEulerAngles({0, 90, 0});
    EXPECT_FALSE(tilted->ContainsPlanePoint({10, 0})) << "edge-on holds nothing";

    // Zero scale along x maps many local points to one world point, so the result is an empty
    // optional.
    child->SetLocalScale({0, 1, 1});
    EXPECT_FALSE(child->PlanePointToLocal({world.x, world.y}).has_value())
        << "a flattened rectangle has no inverse";
}

TEST_F(LayoutRectTest, ARectangleReplacesThePlainTransformKeepingItsLocalValues) {
    SceneObject* o = SceneObject::Create("o");
    SceneObject* child = SceneObject::Create("child", o);
    // A Ref is used because the plain transform is about to be destroyed; it then reads as null,
    // where a raw pointer would dangle.
    engine::Ref<engine::Transform> plain(o->transform());
    o->transform()->SetLocalPosition({7, 8, 9});
    o->transform()->SetLocalScale({2, 2, 2});
    EXPECT_EQ(child->transform()->position(), (Vec3{7, 8, 9}));

    auto* rect = o->AddComponent<LayoutRect>();
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(o->transform(), rect);
    EXPECT_EQ(plain.Get(), nullptr) << "the replaced transform is gone";
    EXPECT_EQ(rect->localPosition(), (Vec3{7, 8, 9}));
    EXPECT_EQ(rect->localScale(), (Vec3{2, 2, 2}));
    EXPECT_EQ(o->AddComponent<LayoutRect>(), rect) << "one placement per object";
    // Asking for the base type also returns the existing rectangle and does not swap it back for a
    // plain transform.
    EXPECT_EQ(o->AddComponent<engine::Transform>(), rect);
    rect->SetAnchoredPosition({1, 2});
    // Anchored position changes x and y only, so z keeps the 9 taken over from the old transform.
    EXPECT_EQ(child->transform()->position(), (Vec3{1, 2, 9})) << "the child follows";

    engine::DestroyImmediate(rect);
    EXPECT_TRUE(rect->IsAlive()) << "the placement goes only with its object";
}

TEST_F(LayoutRectTest, SerializedFieldsSetTheRectangle) {
    SceneObject* o = SceneObject::Create("o");
    auto* r = dynamic_cast<LayoutRect*>(
        o->AddComponent("LayoutRect", nlohmann::json{{"anchorMin", {0, 0}},
                                                     {"anchorMax", {1, 1}},
                                                     {"pivot", {0, 1}},
                                                     {"position", {3, 4}},
                                                     {"size", {160, 40}},
                                                     {"rotation", {0, 0, 15}},
                                                     {"scale", {2, 3, 1}}}));
    ASSERT_NE(r, nullptr);
    // The JSON keys "position" and "size" set the anchored position and the size delta. The size
    // reads back as 160 x 40 despite the stretched anchors, since it is the stored delta.
    EXPECT_EQ(r->anchorMax(), (Vec2{1, 1}));
    EXPECT_EQ(r->pivot(), (Vec2{0, 1}));
    EXPECT_EQ(r->anchoredPosition(), (Vec2{3, 4}));
    EXPECT_EQ(r->sizeDelta(), (Vec2{160, 40}));
    EXPECT_EQ(r->localEulerAngles(), (Vec3{0, 0, 15}));
    EXPECT_EQ(r->localScale(), (Vec3{2, 3, 1}));

    // A value of the wrong shape is refused and the field keeps its value.
    auto* other = dynamic_cast<LayoutRect*>(
        SceneObject::Create("p")->AddComponent("LayoutRect", nlohmann::json{{"size", {1, 2, 3}}}));
    ASSERT_NE(other, nullptr);
    // Three numbers don't fit a two-part size, so the rectangle keeps its initial 100 x 100, and
    // the component is still created.
    EXPECT_EQ(other->sizeDelta(), (Vec2{100, 100}));
}

}  // namespace
