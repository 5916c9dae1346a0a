/*
 * Tests drawing straight lines between two points as stretched and rotated UI rectangles, whose
 * objects come from a pool held by the panel manager. Every test starts from a freshly spawned
 * route and follows a line from its index to its rectangle, scene object and image. The facade,
 * the panel manager and the open bundle are shared state, so they are set up in a fixed order and
 * torn down around every test. Besides the geometry, the tests fix how indices are handed out,
 * when objects go back to the pool, and what happens without a manager or a usable template.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "SceneFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "host/assets/PanelManager.h"
#include "host/framework/Facade.h"
#include "host/scene/DrawLines.h"

namespace {

using namespace Corvane;
using engine::LayoutRect;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

// A route map with a line drawer whose template is a filled image, and the game's panel
// manager, whose effect pool the lines come from.
class DrawLinesTest : public scenetest::SceneTest {
  protected:
    // The base set-up comes first because it resets the world and registers the component types,
    // and the panel manager is in place before the route is spawned. A failed ASSERT here makes
    // GoogleTest skip the test body, so the bodies use the three pointers without checking them
    // again.
    void SetUp() override {
        SceneTest::SetUp();
        AppFacade::Reset();
        SceneObject::Create("GameManager");
        AppFacade::Instance().AddManager<PanelManager>("PanelManager");
        panels_ = AppFacade::Instance().GetManager<PanelManager>("PanelManager");
        ASSERT_NE(panels_, nullptr);
        OpenBundle({
            {"Line.prefab", R"({"name": "Line", "rect": {"size": [1, 1]},
                "components": [{"type": "Image", "fields": {"type": "Filled"}}]})"},
            {"Box.prefab", R"({"name": "Box"})"},
            {"Route.prefab", R"({"name": "Route", "rect": {"size": [800, 600]},
                "components": [{"type": "DrawLines", "fields": {
                    "tex": {"$asset": {"name": "Line", "type": "template"}}}}]})"},
        });
        route_ = Spawn("Route");
        ASSERT_NE(route_, nullptr);
        lines_ = route_->GetComponent<DrawLines>();
        ASSERT_NE(lines_, nullptr);
    }

    // Undoes SetUp in reverse: the managers go while the world and the open bundle still exist,
    // then the base class unloads the bundle and resets the engine.
    void TearDown() override {
        AppFacade::Reset();
        SceneTest::TearDown();
    }

    // These are plain borrowed pointers: nothing clears them when a test removes the manager or
    // destroys the route.
    PanelManager* panels_ = nullptr;
    SceneObject* route_ = nullptr;
    DrawLines* lines_ = nullptr;
};

TEST_F(DrawLinesTest, LinesAreStretchedCentredTurnedAndShortened) {
    struct Case {
        const char* what;
        Vec2 rectSize;
        Vec3 a, b;
        Vec2 size;
        Vec3 position;
        float rotation;
    };
    // By default a line is 5 thick and 10 shorter than the distance left outside the start
    // rectangle, whose size counts from its centre to its sides. For a rectangle of (20, 20) and
    // an end at (100, 0), 80 lies outside, so the line is 80 - 10 = 70 long. Its position is still
    // the midpoint of the two given points, (50, 0). An end inside the rectangle leaves 0 - 10 =
    // -10, and that negative size is kept.
    const Case cases[] = {
        {"along x", {0, 0}, {0, 0, 0}, {100, 0, 0}, {90, 5}, {50, 0, 0}, 0},
        {"along y", {0, 0}, {0, 0, 0}, {0, 100, 0}, {90, 5}, {0, 50, 0}, 90},
        {"from the start rectangle's edge",
         {20, 20},
         {0, 0, 0},
         {100, 0, 0},
         {70, 5},
         {50, 0, 0},
         0},
        {"backwards and down", {0, 0}, {30, 40, 0}, {0, 0, 0}, {40, 5}, {15, 20, 0}, -126.869896f},
        {"ending inside the start rectangle",
         {20, 20},
         {0, 0, 0},
         {10, 5, 0},
         {-10, 5},
         {5, 2.5f, 0},
         26.565051f},
        {"of no length", {0, 0}, {3, 3, 0}, {3, 3, 0}, {-10, 5}, {3, 3, 0}, 0},
    };
    for (const Case& c : cases) {
        lines_->rect_size = c.rectSize;
        const int index = lines_->DrawLine(c.a, c.b);
        LayoutRect* rect = lines_->GetLineRect(index);
        ASSERT_NE(rect, nullptr) << c.what;
        EXPECT_EQ(rect->sizeDelta(), c.size) << c.what;
        EXPECT_EQ(rect->localPosition(), c.position) << c.what;
        // The angle is that of b - a in degrees: from (30, 40) to the origin it is atan2(-40,
        // -30), about -126.87.
        EXPECT_NEAR(rect->localEulerAngles().z, c.rotation, 1e-4f) << c.what;
        EXPECT_EQ(rect->sceneObject()->parent(), route_) << c.what;
        EXPECT_EQ(rect->localScale(), (Vec3{1, 1, 1})) << c.what;
    }
    // Without the cut and the rectangle the length is the plain distance: (6, 8) gives 10.
    lines_->width = 3;
    lines_->sub_len = 0;
    lines_->rect_size = {};
    EXPECT_EQ(lines_->GetLineRect(lines_->DrawLine({0, 0, 0}, {6, 8, 0}))->sizeDelta(),
              (Vec2{10, 3}));
}

TEST_F(DrawLinesTest, IndicesStayWithTheirLinesAndRemovedLinesAreReused) {
    const int first = lines_->DrawLine({0, 0, 0}, {10, 0, 0});
    const int second = lines_->DrawLine({0, 0, 0}, {20, 0, 0});
    const int third = lines_->DrawLine({0, 0, 0}, {30, 0, 0});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 2);
    // The object is remembered here because its index stops working after RemoveLine, while the
    // object itself lives on in the pool.
    SceneObject* removed = lines_->GetLineRect(second)->sceneObject();
    EXPECT_EQ(lines_->mgr.Get(), panels_);
    lines_->RemoveLine(second);
    lines_->RemoveLine(second);  // unknown now: nothing
    lines_->RemoveLine(99);
    EXPECT_EQ(lines_->GetLineRect(second), nullptr);
    EXPECT_FALSE(removed->activeSelf()) << "idle in the pool";
    ASSERT_EQ(panels_->m_Reuse_Instantiated[lines_->tex].size(), 1u)
        << "idle in the panel manager's pool";
    EXPECT_EQ(panels_->m_Reuse_Instantiated[lines_->tex][0].Get(), removed);
    // The neighbours keep their indices and sizes: 10 - 10 = 0 and 30 - 10 = 20.
    EXPECT_EQ(lines_->GetLineRect(first)->sizeDelta().x, 0);
    EXPECT_EQ(lines_->GetLineRect(third)->sizeDelta().x, 20);

    const int next = lines_->DrawLine({0, 0, 0}, {0, 50, 0});
    EXPECT_EQ(next, 3);
    LayoutRect* reused = lines_->GetLineRect(next);
    EXPECT_EQ(reused->sceneObject(), removed) << "the pooled line comes back";
    EXPECT_EQ(panels_->GetCacheCount(), 0);
    EXPECT_TRUE(removed->activeSelf());
    EXPECT_EQ(removed->name(), "line_3");
    EXPECT_EQ(removed->parent(), route_);
    EXPECT_EQ(reused->localPosition(), (Vec3{0, 25, 0}));
    EXPECT_NEAR(reused->localEulerAngles().z, 90, 1e-4f);

    lines_->RemoveAll();
    EXPECT_TRUE(lines_->all_lines.empty());
    // No frame has run yet: the lines leave the route at once because they are handed back, not
    // destroyed.
    EXPECT_EQ(route_->childCount(), 0u);
    EXPECT_EQ(lines_->DrawLine({0, 0, 0}, {1, 0, 0}), 4) << "the count goes on";
    EXPECT_EQ(route_->childCount(), 1u);
    RunFrames(1);
    EXPECT_EQ(lines_->linecount, 5);

    // Idle lines stay in the panel manager's pool when their drawer goes, for other
    // drawers of the same template.
    lines_->RemoveAll();
    ASSERT_EQ(removed->parent(), nullptr) << "idle at the top level";
    // An idle line still parented to the route would be destroyed along with it. From here on
    // route_ and lines_ must not be used.
    engine::DestroyImmediate(route_);
    RunFrames(1);
    ASSERT_EQ(panels_->GetCacheCount(), 3);  // lines 0, 2 and 4 (line 1's object again)
    SceneObject* other = Spawn("Route");
    auto* drawer = other->GetComponent<DrawLines>();
    EXPECT_EQ(drawer->GetLineRect(drawer->DrawLine({0, 0, 0}, {1, 0, 0}))->sceneObject(), removed);
}

TEST_F(DrawLinesTest, WithoutAPanelManagerNothingIsDrawnAndRemovingIsHarmless) {
    const int kept = lines_->DrawLine({0, 0, 0}, {10, 0, 0});
    // A Ref reads as null once its object is destroyed, which a raw pointer could not show.
    engine::Ref<SceneObject> line(lines_->GetLineRect(kept)->sceneObject());
    AppFacade::Instance().RemoveManager("PanelManager");
    RunFrames(1);
    lines_->RemoveLine(kept);  // nothing to return it to: destroyed
    RunFrames(1);
    EXPECT_EQ(line.Get(), nullptr);

    SceneObject* other = Spawn("Route");
    auto* drawer = other->GetComponent<DrawLines>();
    // This drawer has never drawn, so both calls meet an empty list as well as a missing manager.
    drawer->RemoveAll();
    drawer->RemoveLine(0);
    // A try block instead of EXPECT_THROW, because the message is checked too. The failed draw
    // must use up no index, hence the count of 0 below.
    try {
        drawer->DrawLine({0, 0, 0}, {1, 0, 0});
        ADD_FAILURE() << "drawn without a panel manager";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DrawLines: there is no panel manager to take lines from");
    }
    EXPECT_EQ(drawer->linecount, 0);
    EXPECT_EQ(other->childCount(), 0u);
}

TEST_F(DrawLinesTest, PercentFillsTheLineImage) {
    const int index = lines_->DrawLine({0, 0, 0}, {100, 0, 0});
    auto* image = lines_->GetLineRect(index)->sceneObject()->GetComponent<engine::Image>();
    lines_->SetLinePercent(index, 0.25f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 0.25f);
    // A share above 1 is limited to 1, a full line.
    lines_->SetLinePercent(index, 3);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
    lines_->SetLinePercent(index + 1, 0);  // unknown: nothing
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
}

TEST_F(DrawLinesTest, LinesNeedATemplateWithARectangle) {
    // Box has no "rect" entry, so its instance has no rectangle to stretch. A missing template is
    // refused with the same exception type.
    lines_->tex = Template("Box");
    EXPECT_THROW(lines_->DrawLine({0, 0, 0}, {1, 0, 0}), std::invalid_argument);
    lines_->tex = nullptr;
    EXPECT_THROW(lines_->DrawLine({0, 0, 0}, {1, 0, 0}), std::invalid_argument);
    EXPECT_EQ(lines_->linecount, 0);
    EXPECT_TRUE(lines_->all_lines.empty());
    // A refused template must leave no half-made line under the route.
    EXPECT_EQ(route_->childCount(), 0u);
}

}  // namespace
