/*
 * Checks Util's tests for a point in a UI rectangle and for a click on a 3D box. The rectangle
 * cases run the plain and the rotated test on the same shapes to show where they agree and where
 * they part. The click cases place boxes at different depths and layers in front of a camera and
 * vary the reach.
 */
#include "UtilFixture.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Camera.h"
#include "engine/ui/LayoutRect.h"

namespace {

using Corvane::Util;
using engine::Vec2;

// The rectangle has no parent, and the position becomes its centre: 100 wide at x 10 spans -40 to
// 60.
engine::LayoutRect* Rect(Vec2 size, Vec2 position, float rotation = 0) {
    auto* r = engine::SceneObject::Create("rect")->AddComponent<engine::LayoutRect>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(position);
    r->SetLocalEulerAngles({0, 0, rotation});
    return r;
}

TEST_F(UtilTest, WorldPosInRectIncludesTheBorder) {
    engine::LayoutRect* r = Rect({100, 50}, {10, 20});  // x -40..60, y -5..45
    struct Case {
        Vec2 pos;
        bool inside;
    };
    for (const Case& c : {Case{{10, 20}, true}, Case{{-40, -5}, true}, Case{{60, 45}, true},
                          Case{{60, 0}, true}, Case{{60.01f, 0}, false}, Case{{0, -5.01f}, false},
                          Case{{-41, 20}, false}, Case{{10, 46}, false}}) {
        EXPECT_EQ(Util::WorldPosInRect(c.pos, *r), c.inside) << c.pos.x << ", " << c.pos.y;
        // Without rotation both tests must give the same answer, border included.
        EXPECT_EQ(Util::WorldPosInRectRotated(c.pos, *r), c.inside) << c.pos.x << ", " << c.pos.y;
    }
}

TEST_F(UtilTest, OnlyTheRotatedTestFollowsARotatedRectangle) {
    // A 100 x 10 bar turned 45 degrees: a diagonal from (-35, -35) to (35, 35).
    engine::LayoutRect* bar = Rect({100, 10}, {0, 0}, 45);
    // The point is about 42.4 from the centre along the bar, within its half length of 50. The
    // next one is as far away across the bar, well past the half height of 5.
    EXPECT_TRUE(Util::WorldPosInRectRotated({30, 30}, *bar));
    EXPECT_FALSE(Util::WorldPosInRectRotated({30, -30}, *bar));
    // The plain test reads the corners as if axis-aligned: bottom-left (-31.8, -38.9),
    // top-left (-38.9, -31.8), bottom-right (38.9, 31.8). Its box misses the bar's end.
    EXPECT_FALSE(Util::WorldPosInRect({30, 30}, *bar));

    // With a zero x scale, world points cannot be mapped back into the rectangle, so even its
    // centre must count as outside.
    bar->SetLocalScale({0, 1, 1});
    EXPECT_FALSE(Util::WorldPosInRectRotated({0, 0}, *bar))
        << "a flattened rectangle holds nothing";
}

TEST_F(UtilTest, Click3DObjectPicksTheFirstBoxOnThe3DLayerWithinReach) {
    auto* camera = engine::SceneObject::Create("camera")->AddComponent<engine::Camera>();
    // On a 200 x 100 screen the point (100, 50) is the centre, so its ray runs along the z axis on
    // which the boxes stand.
    camera->screenWidth = 200;
    camera->screenHeight = 100;
    auto box = [](const char* name, float z, const char* layer) {
        engine::SceneObject* o = engine::SceneObject::Create(name);
        o->setLayer(engine::Layers::NameToLayer(layer));
        o->transform()->SetLocalPosition({0, 0, z});
        o->AddComponent<engine::BoxCollider>();
        return o;
    };
    // This box is the closest of the three, so it would be picked if the layer were ignored.
    box("ui", 2, "UI");
    engine::SceneObject* near = box("near", 5, "3D");
    box("far", 9, "3D");

    EXPECT_EQ(Util::Click3DObject({100, 50}, *camera, 100), near);
    EXPECT_EQ(Util::Click3DObject({100, 50}, *camera, 4), nullptr) << "beyond the distance";
    EXPECT_EQ(Util::Click3DObject({0, 0}, *camera, 100), nullptr) << "nothing at the corner";
    engine::DestroyImmediate(near);
    EXPECT_EQ(Util::Click3DObject({100, 50}, *camera, 100)->name(), "far");
}

}  // namespace
