/*
 * Checks rotation and transform maths, layer names, raycasts against box colliders, camera rays
 * and the reading of component fields from JSON. Most tests place boxes with Box, cast a ray made
 * by Forward or by a Camera, and compare the collider and distance with values worked out by hand.
 * No frame is run in between: a cast has to see transforms, sizes and enabled flags as they stand
 * at that moment. The scene and the layer table are global, so PhysicsTest resets both around each
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Camera.h"
#include "engine/physics/Layers.h"
#include "engine/physics/Physics.h"

namespace {

using namespace engine;

// Compares each component within 1e-4, since sines and cosines of the angles used here are not
// exact in floating point.
void ExpectNear(Vec3 actual, Vec3 expected, const char* what = "") {
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4) << what;
}

class PhysicsTest : public ::testing::Test {
  protected:
    // A box left in the scene could catch the next test's ray, and a layer name already defined is
    // refused a second time.
    void SetUp() override {
        Application::Reset();
        Layers::Reset();
    }
    void TearDown() override {
        Application::Reset();
        Layers::Reset();
    }

    // A unit box (or `size`) at `position` on `layer`.
    BoxCollider* Box(const char* name, Vec3 position, int layer = 0, Vec3 size = {1, 1, 1},
                     SceneObject* parent = nullptr) {
        SceneObject* o = SceneObject::Create(name, parent);
        o->setLayer(layer);
        // The position is local: with a parent it is also scaled and moved by that parent, without
        // one it is the world position.
        o->transform()->SetLocalPosition(position);
        auto* box = o->AddComponent<BoxCollider>();
        box->size = size;
        return box;
    }

    // The direction has length 1 along +Z, so from the default origin a hit's distance equals its
    // z.
    static Ray Forward(Vec3 origin = {}) { return {origin, {0, 0, 1}}; }
};

// Angles are in degrees, and each single-axis case pins the sign of one rotation before the last
// one pins their order.
TEST(EulerTest, RotationsFollowTheDocumentedAxesAndOrder) {
    ExpectNear(Mat3::FromEuler({0, 90, 0}) * Vec3{0, 0, 1}, {1, 0, 0}, "yaw turns forward right");
    ExpectNear(Mat3::FromEuler({90, 0, 0}) * Vec3{0, 0, 1}, {0, -1, 0}, "pitch turns it down");
    ExpectNear(Mat3::FromEuler({0, 0, 90}) * Vec3{1, 0, 0}, {0, 1, 0}, "roll turns right up");
    // Z first, then X, then Y: x -> y (Z), y -> z (X), z -> x (Y).
    ExpectNear(Mat3::FromEuler({90, 90, 90}) * Vec3{1, 0, 0}, {1, 0, 0}, "order");
    // Unequal scales make the inverse more than a transposed rotation, so the round trip checks
    // move, turn and scale together.
    const Affine3 m = Affine3::FromTRS({1, 2, 3}, {10, 20, 30}, {2, 3, 4});
    ExpectNear(m.Inverse()->Point(m.Point({5, -6, 7})), {5, -6, 7}, "inverse");
    // A scale of 0 on Y flattens space and cannot be undone, so Inverse gives an empty optional
    // instead of a matrix.
    EXPECT_FALSE(Affine3::FromTRS({}, {}, {1, 0, 1}).Inverse().has_value());
}

TEST_F(PhysicsTest, LayersHaveNamesAndMasks) {
    // These names exist straight after Layers::Reset. A name that is not known, the empty one
    // included, gives -1.
    EXPECT_EQ(Layers::NameToLayer("Default"), 0);
    EXPECT_EQ(Layers::NameToLayer("UI"), 5);
    EXPECT_EQ(Layers::NameToLayer("3D"), 8);
    EXPECT_EQ(Layers::NameToLayer("nope"), -1);
    EXPECT_EQ(Layers::NameToLayer(""), -1);
    EXPECT_EQ(Layers::LayerToName(8), "3D");
    EXPECT_EQ(Layers::LayerToName(40), "");
    EXPECT_TRUE(Layers::Define(9, "Ground"));
    EXPECT_FALSE(Layers::Define(10, "Ground")) << "a name names one layer";
    // Layers are bits of a 32-bit mask, so 31 is the highest index and 32 is refused.
    EXPECT_FALSE(Layers::Define(32, "Far"));
    // Unknown names add no bit: layers 8 and 9 give 256 + 512 = 768, and "nope" changes nothing.
    EXPECT_EQ(Layers::GetMask({"3D", "Ground", "nope"}), (1u << 8) | (1u << 9));
}

TEST_F(PhysicsTest, RaycastFindsTheNearestBoxWithinReach) {
    // The far box is created first, so a cast that returned the first box it met would fail here.
    BoxCollider* far = Box("far", {0, 0, 10});
    BoxCollider* near = Box("near", {0, 0, 5});
    // Nearer in z, but it covers x 2.5 to 3.5 and the ray runs along x 0.
    Box("aside", {3, 0, 2});

    auto hit = Physics::Raycast(Forward());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, near);
    // The near face of a unit box centred at z 5 lies at 5 - 0.5.
    EXPECT_NEAR(hit->distance, 4.5f, 1e-5);
    ExpectNear(hit->point, {0, 0, 4.5f});

    EXPECT_FALSE(Physics::Raycast(Forward(), 4.4f)) << "out of reach";
    EXPECT_TRUE(Physics::Raycast(Forward(), 4.5f)) << "reach includes the surface";
    EXPECT_FALSE(Physics::Raycast({{0, 0, 0}, {0, 0, -1}})) << "nothing behind";
    EXPECT_EQ(Physics::Raycast(Forward({0, 0, 5}))->collider, far)
        << "a box holding the origin is not hit";
}

TEST_F(PhysicsTest, RaycastSkipsOtherLayersAndInactiveOrGoneColliders) {
    BoxCollider* first = Box("first", {0, 0, 3}, 8);
    BoxCollider* second = Box("second", {0, 0, 6}, 8);
    BoxCollider* other = Box("other", {0, 0, 1}, 0);
    // The mask is 1 << 8, which leaves out `other` on layer 0 although it stands in front.
    const std::uint32_t mask = Layers::GetMask({"3D"});

    EXPECT_EQ(Physics::Raycast(Forward())->collider, other);
    EXPECT_EQ(Physics::Raycast(Forward(), 100, mask)->collider, first);
    first->SetEnabled(false);
    EXPECT_EQ(Physics::Raycast(Forward(), 100, mask)->collider, second);
    // Enabled again before the object is made inactive, so the next miss can come only from
    // SetActive.
    first->SetEnabled(true);
    first->sceneObject()->SetActive(false);
    EXPECT_EQ(Physics::Raycast(Forward(), 100, mask)->collider, second);
    // `second` dangles from here on. With `first` inactive and `other` outside the mask, nothing
    // is left to hit.
    DestroyImmediate(second->sceneObject());
    EXPECT_FALSE(Physics::Raycast(Forward(), 100, mask));
}

TEST_F(PhysicsTest, BoxesMoveTurnAndScaleWithTheirObjects) {
    SceneObject* parent = SceneObject::Create("parent");
    Transform* pt = parent->transform();
    pt->SetLocalPosition({0, 0, 10});
    pt->SetLocalScale({2, 2, 2});
    BoxCollider* box = Box("child", {0, 0, 1}, 0, {1, 1, 1}, parent);
    box->center = {0, 0, 0.5f};
    // World: centre at 10 + 2 * (1 + 0.5) = 13, half depth 1.
    auto hit = Physics::Raycast(Forward());
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 12, 1e-4);

    // A long thin box turned 90 degrees about Y lies across the ray: its 4 units of
    // length become width, its 0.5 of depth is what the ray crosses.
    DestroyImmediate(parent);
    // Its depth of 4 around z 5 puts the near face at 5 - 2 = 3.
    BoxCollider* bar = Box("bar", {0, 0, 5}, 0, {0.5f, 1, 4});
    EXPECT_NEAR(Physics::Raycast(Forward())->distance, 3, 1e-4);
    bar->transform()->SetLocalEulerAngles({0, 90, 0});
    // After the turn the size of 0.5 lies along the ray: 5 - 0.25 = 4.75.
    EXPECT_NEAR(Physics::Raycast(Forward())->distance, 4.75f, 1e-4);
    // Turned, the bar reaches 2 to either side, so x 1.5 hits; before, it reached only 0.25.
    EXPECT_TRUE(Physics::Raycast(Forward({1.5f, 0, 0}))) << "the turned bar is wide";
}

TEST_F(PhysicsTest, PerspectiveCameraRaysSpanTheFieldOfView) {
    SceneObject* o = SceneObject::Create("camera");
    auto* camera = o->AddComponent<Camera>();
    // The size is set by hand, so no window is needed; 200 / 100 gives the aspect of 2.
    camera->screenWidth = 200;
    camera->screenHeight = 100;
    camera->fieldOfView = 90;

    // Screen points count in pixels from the bottom left, so (100, 50) is the middle and y 100 the
    // top edge.
    Ray centre = camera->ScreenPointToRay(100, 50);
    ExpectNear(centre.origin, {0, 0, 0});
    ExpectNear(centre.direction, {0, 0, 1});
    // The top edge is 45 degrees up; the right edge is tan = aspect (2) across.
    ExpectNear(camera->ScreenPointToRay(100, 100).direction, Vec3{0, 1, 1}.Normalized(), "top");
    ExpectNear(camera->ScreenPointToRay(200, 50).direction, Vec3{2, 0, 1}.Normalized(), "right");

    // Placed and turned by its Transform: at (5, 0, 0) looking along +X.
    Transform* t = o->transform();
    t->SetLocalPosition({5, 0, 0});
    t->SetLocalEulerAngles({0, 90, 0});
    // A yaw of 90 turns +Z into +X, as in EulerTest, and the ray starts at the camera's position.
    Ray turned = camera->ScreenPointToRay(100, 50);
    ExpectNear(turned.origin, {5, 0, 0});
    ExpectNear(turned.direction, {1, 0, 0});
}

TEST_F(PhysicsTest, OrthographicCameraRaysAreParallel) {
    auto* camera = SceneObject::Create("camera")->AddComponent<Camera>();
    camera->orthographic = true;
    // Half the height of the view: 5 up and 5 down, and with an aspect of 2, 10 to either side.
    camera->orthographicSize = 5;
    camera->screenWidth = 200;
    camera->screenHeight = 100;
    Ray corner = camera->ScreenPointToRay(0, 100);
    ExpectNear(corner.origin, {-10, 5, 0}, "top-left of a 20 x 10 view");
    ExpectNear(corner.direction, {0, 0, 1});

    Box("hit", {-10, 5, 4});
    EXPECT_TRUE(Physics::Raycast(corner));
    // The centre ray starts at x 0, while the box spans only x -10.5 to -9.5.
    EXPECT_FALSE(Physics::Raycast(camera->ScreenPointToRay(100, 50)));
}

TEST_F(PhysicsTest, ComponentsTakeTheirSerializedFields) {
    SceneObject* o = SceneObject::Create("o");
    // Adding by type name returns a general component pointer; the cast shows that the name led to
    // the right class, and the assertion after it stops the test before a null is used.
    auto* t = dynamic_cast<Transform*>(o->AddComponent(
        "Transform", nlohmann::json{{"position", {1, 2, 3}}, {"scale", {2, 2, 2}}}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, o->transform()) << "the object's one placement takes the values";
    EXPECT_EQ(t->localPosition(), (Vec3{1, 2, 3}));
    EXPECT_EQ(t->localScale(), (Vec3{2, 2, 2}));
    // "center" holds a string where three numbers are due. The component is still made and "size"
    // still applies, so one bad field does not cost the others.
    auto* box = dynamic_cast<BoxCollider*>(
        o->AddComponent("BoxCollider", nlohmann::json{{"size", {4, 5, 6}}, {"center", "x"}}));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size, (Vec3{4, 5, 6}));
    EXPECT_EQ(box->center, (Vec3{})) << "a bad value keeps the default";
    auto* camera = dynamic_cast<Camera*>(
        o->AddComponent("Camera", nlohmann::json{{"orthographic", true}, {"screenWidth", 640}}));
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->orthographic);
    EXPECT_EQ(camera->screenWidth, 640);
}

}  // namespace
