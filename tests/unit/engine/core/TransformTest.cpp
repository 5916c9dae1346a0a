/*
 * Checks how a transform combines its local position, rotation and scale with its parent's, and
 * how world values are turned back into local ones. Tests set values on small hierarchies and
 * compare the results with numbers worked out by hand, with a freshly computed transform, or with
 * rotation matrices. Since results are cached, several checks change a parent or a single value
 * first and then read again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Support.h"
#include "engine/core/Transform.h"

namespace engine::testing {
namespace {

// Compares each component by plain difference with a tolerance of 0.001. Angles are not wrapped,
// so 359.9999 and 0 would count as different.
void ExpectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-3) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3) << what;
}

using TransformTest = EngineTest;

TEST_F(TransformTest, EveryObjectHasOnePlacementThatChildrenFollow) {
    SceneObject* parent = SceneObject::Create("parent");
    SceneObject* child = SceneObject::Create("child", parent);
    ASSERT_NE(parent->transform(), nullptr);
    EXPECT_EQ(child->transform()->parent(), parent->transform());
    EXPECT_EQ(parent->GetComponent<Transform>(), parent->transform());

    parent->transform()->SetLocalPosition({10, 0, 0});
    parent->transform()->SetLocalEulerAngles({0, 0, 90});
    parent->transform()->SetLocalScale({2, 2, 2});
    child->transform()->SetLocalPosition({1, 0, 0});
    // Scale, then rotation, then translation: (1, 0, 0) doubles to (2, 0, 0), a quarter turn about
    // z makes it (0, 2, 0), and the parent's position adds 10 to x.
    ExpectNear(child->transform()->position(), {10, 2, 0}, "turned and scaled by the parent");
    ExpectNear(child->transform()->eulerAngles(), {0, 0, 90}, "world rotation");
    ExpectNear(child->transform()->lossyScale(), {2, 2, 2}, "world scale");

    // A later change of the parent reaches the cached child.
    parent->transform()->SetLocalPosition({0, 0, 0});
    ExpectNear(child->transform()->position(), {0, 2, 0}, "after the parent moved");

    child->transform()->SetPosition({4, 4, 4});
    // The way back with the parent at the origin: undoing the quarter turn takes (4, 4, 4) to (4,
    // -4, 4), and halving gives (2, -2, 2).
    ExpectNear(child->transform()->localPosition(), {2, -2, 2}, "world position set");
    child->transform()->SetEulerAngles({0, 0, 0});
    // A world angle of 0 under a parent turned by 90 needs -90 locally, which is reported as 270.
    ExpectNear(child->transform()->localEulerAngles(), {0, 0, 270}, "world rotation set");
}

// A transform keeps the rotation matrix of its Euler angles between updates; whatever
// changed, the placement brought up to date again is bit for bit the one a transform
// computes afresh from the same values.
TEST_F(TransformTest, AnUpdatedPlacementEqualsOneComputedAfresh) {
    SceneObject* parent = SceneObject::Create("parent");
    parent->transform()->SetLocalEulerAngles({0, 30, 0});
    SceneObject* kept = SceneObject::Create("kept", parent);
    struct Step {
        Vec3 euler, scale, position;
    };
    // The second step changes only the position, the third only the scale and the fourth only one
    // angle, so each kind of update is tried alone. The sixth goes from 0 to -0.0f: the two
    // compare equal, but their bits differ and may carry into the matrix, so a check for changes
    // by == could keep a stale result.
    const Step steps[] = {
        {{10, 20, 30}, {1, 1, 1}, {0, 0, 0}},      {{10, 20, 30}, {1, 1, 1}, {5, 6, 7}},
        {{10, 20, 30}, {2, 1, 3}, {5, 6, 7}},      {{11, 20, 30}, {2, 1, 3}, {5, 6, 7}},
        {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}},         {{-0.0f, 0, 0}, {1, 1, 1}, {0, 0, 0}},
        {{-0.0f, 0, 0}, {-0.0f, 1, 1}, {1, 0, 0}},
    };
    for (const Step& step : steps) {
        kept->transform()->SetLocalEulerAngles(step.euler);
        kept->transform()->SetLocalScale(step.scale);
        kept->transform()->SetLocalPosition(step.position);
        // Made anew in each pass, so nothing in it is left over from an earlier step.
        SceneObject* fresh = SceneObject::Create("fresh", parent);
        fresh->transform()->SetLocalEulerAngles(step.euler);
        fresh->transform()->SetLocalScale(step.scale);
        fresh->transform()->SetLocalPosition(step.position);
        const Affine3& a = kept->transform()->LocalToWorld();
        const Affine3& b = fresh->transform()->LocalToWorld();
        // Compares bytes, not values, because == would treat 0 and -0 as the same.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << step.euler.x << " " << step.position.x;
        EXPECT_EQ(std::memcmp(&kept->transform()->worldRotation(),
                              &fresh->transform()->worldRotation(), sizeof(Mat3)),
                  0);
    }
}

TEST_F(TransformTest, EulerAnglesRoundTripThroughTheRotation) {
    for (Vec3 e :
         {Vec3{10, 20, 30}, Vec3{350, 0, 5}, Vec3{0, 90, 0}, Vec3{45, 200, 100}, Vec3{90, 30, 0}}) {
        SceneObject* o = SceneObject::Create("o");
        o->transform()->SetEulerAngles(e);
        const Vec3 back = o->transform()->eulerAngles();
        // Different angle triples can describe the same rotation, so the matrices are compared and
        // not the angles themselves.
        const Mat3 a = Mat3::FromEuler(e);
        const Mat3 b = Mat3::FromEuler(back);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-4) << e.x << " " << e.y << " " << e.z;
            }
        }
        // Reported angles lie in the half-open range from 0 to 360: a turn of -10 has to read 350.
        EXPECT_TRUE(back.x >= 0 && back.x < 360 && back.y >= 0 && back.y < 360 && back.z >= 0 &&
                    back.z < 360);
    }
}

TEST_F(TransformTest, ReparentingKeepsTheWorldPlacementOrTheLocalValues) {
    SceneObject* a = SceneObject::Create("a");
    a->transform()->SetLocalPosition({100, 0, 0});
    a->transform()->SetLocalEulerAngles({0, 0, 90});
    a->transform()->SetLocalScale({2, 2, 2});
    SceneObject* o = SceneObject::Create("o");
    o->transform()->SetLocalPosition({5, 6, 7});
    o->transform()->SetLocalEulerAngles({0, 0, 30});

    // Keeping the world placement means new local values. For the position, (5, 6, 7) less the
    // parent's gives (-95, 6, 7), turning back by 90 gives (6, 95, 7), and halving gives (3, 47.5,
    // 3.5).
    ASSERT_TRUE(o->transform()->SetParent(a->transform(), true));
    ExpectNear(o->transform()->position(), {5, 6, 7}, "world position kept");
    ExpectNear(o->transform()->eulerAngles(), {0, 0, 30}, "world rotation kept");
    ExpectNear(o->transform()->lossyScale(), {1, 1, 1}, "world scale kept");
    ExpectNear(o->transform()->localScale(), {0.5f, 0.5f, 0.5f}, "local scale compensates");

    ASSERT_TRUE(o->transform()->SetParent(nullptr, false));
    ExpectNear(o->transform()->localScale(), {0.5f, 0.5f, 0.5f}, "local values kept");
    // Without a parent, local and world are the same, so the object now sits at about (3, 47.5,
    // 3.5) and no longer at (5, 6, 7).
    ExpectNear(o->transform()->position(), o->transform()->localPosition(), "now world");

    EXPECT_FALSE(a->transform()->SetParent(a->transform())) << "not under itself";
}

}  // namespace
}  // namespace engine::testing
