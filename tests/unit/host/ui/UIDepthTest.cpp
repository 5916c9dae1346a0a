// Canvas depths: a panel's order reaches the renderers below it, shifts move them at the
// next frame, nested depths are left to themselves and follow a root a frame later, and
// re-basing adds the order of the depth above.
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Renderers.h"
#include "host/ui/UIDepth.h"

namespace {

using engine::ParticleEmitter;
using engine::SceneObject;

// The application is reset before and after each test, so no object or depth carries over. Frame()
// matters because a changed order is applied when a frame runs, which lets the tests look at the
// state on both sides of it.
class UIDepthTest : public ::testing::Test {
  protected:
    void SetUp() override { engine::Application::Reset(); }
    void TearDown() override { engine::Application::Reset(); }
    void Frame() { engine::Application::Instance().RunFrame(); }

    // An object under `parent` with a particle emitter at `order`.
    ParticleEmitter* Effect(const char* name, SceneObject* parent, int order) {
        auto* e = SceneObject::Create(name, parent)->AddComponent<ParticleEmitter>();
        e->sortingOrder = order;
        // A layer other than "Default", so that a test can see re-basing change the layer as well
        // as the order.
        e->sortingLayerName = "Other";
        return e;
    }
};

TEST_F(UIDepthTest, PanelOrderReachesItsEffectAndFollowsChanges) {
    SceneObject* panel = SceneObject::Create("Panel");
    UIDepth* depth = UIDepth::AddDepth(panel, 300);
    ASSERT_NE(depth, nullptr);
    EXPECT_TRUE(depth->canvas && depth->raycaster) << "a canvas and a hit tester are added";
    Frame();
    EXPECT_EQ(depth->canvas->sortingOrder, 300);
    EXPECT_TRUE(depth->canvas->overrideSorting);

    ParticleEmitter* effect = Effect("Effect", panel, 5);
    // Re-basing acts at once, without a frame: the emitter's own 5 plus the panel's 300 gives 305.
    UIDepth::SetOrderToParent(effect->transform());
    EXPECT_EQ(effect->sortingOrder, 305);
    EXPECT_EQ(effect->sortingLayerName, "Default");

    // Going from 300 to 100 is a shift of -200, so the emitter goes from 305 to 105 and keeps its
    // offset of 5 from the panel.
    depth->order = 100;
    EXPECT_EQ(effect->sortingOrder, 305) << "applied in the frame, not at the change";
    Frame();
    EXPECT_EQ(effect->sortingOrder, 105);
    EXPECT_EQ(depth->canvas->sortingOrder, 100);
    // The applied order has been recorded, so old_order and order agree again after the frame.
    EXPECT_EQ(depth->old_order, 100);
}

TEST_F(UIDepthTest, NestedDepthIsSkippedAndShiftedAFrameLater) {
    SceneObject* root = SceneObject::Create("Root");
    SceneObject* deep = SceneObject::Create("Deep", root);
    ParticleEmitter* own = Effect("Own", deep, 0);  // below the root directly
    SceneObject* nested = SceneObject::Create("Nested", root);
    // Added directly rather than through AddDepth, so this depth begins as a nested one with order
    // 0.
    UIDepth* inner = nested->AddComponent<UIDepth>();
    ParticleEmitter* innerEffect = Effect("InnerEffect", nested, 7);
    UIDepth* outer = UIDepth::AddDepth(root, 0);
    Frame();  // both start with nothing to shift

    // The shift of 200 travels in two steps. The first frame moves the emitter under Deep (0 to
    // 200) and the nested depth's order (0 to 200); the second lets the nested depth pass its own
    // change on, taking its emitter from 7 to 207.
    outer->order = 200;
    Frame();
    EXPECT_EQ(own->sortingOrder, 200) << "the root's walk reaches renderers at any depth";
    EXPECT_EQ(inner->order, 200) << "the nested depth's order moves with the root";
    EXPECT_EQ(innerEffect->sortingOrder, 7) << "but its renderers are not the root's";
    Frame();
    EXPECT_EQ(innerEffect->sortingOrder, 207) << "the nested depth applies it a frame later";
    EXPECT_EQ(inner->canvas->sortingOrder, 200);
}

TEST_F(UIDepthTest, RebasingAddsTheOrderAboveToActiveRenderersOnly) {
    SceneObject* panel = SceneObject::Create("Panel");
    UIDepth::AddDepth(panel, 200);
    Frame();
    // Created after the frame that applied the panel's order, and no frame follows, so
    // SetOrderToParent alone changes these renderers.
    SceneObject* effect = SceneObject::Create("Effect", panel);
    ParticleEmitter* a = Effect("A", effect, 1);
    ParticleEmitter* hidden = Effect("Hidden", effect, 2);
    hidden->sceneObject()->SetActive(false);
    UIDepth::SetOrderToParent(effect->transform());
    EXPECT_EQ(a->sortingOrder, 201);
    EXPECT_EQ(hidden->sortingOrder, 2);
    // The sum starts from the current order, not from the original one: 201 + 200 = 401. Callers
    // should therefore re-base an effect once for each placement.
    UIDepth::SetOrderToParent(effect->transform());
    EXPECT_EQ(a->sortingOrder, 401) << "relative: twice adds twice";

    SceneObject* loose = SceneObject::Create("Loose");
    ParticleEmitter* l = Effect("L", loose, 3);
    UIDepth::SetOrderToParent(l->transform());
    EXPECT_EQ(l->sortingOrder, 3) << "no depth above: nothing changes";
}

TEST_F(UIDepthTest, AddDepthReusesAndAddAndSetDepthRebasesOnTheParent) {
    SceneObject* panel = SceneObject::Create("Panel");
    UIDepth::AddDepth(panel, 100);
    SceneObject* child = SceneObject::Create("Child", panel);
    UIDepth* own = child->AddComponent<UIDepth>();
    EXPECT_FALSE(own->is_root);
    EXPECT_EQ(UIDepth::AddDepth(child, 5), own) << "an existing depth is reused";
    // AddDepth returns the component that was there but marks it as a root, which adding it by
    // hand had not done.
    EXPECT_TRUE(own->is_root);
    UIDepth::AddAndSetDepth(child, 5);
    // The requested 5 is taken relative to the panel above: 100 + 5.
    EXPECT_EQ(own->order, 105);
    EXPECT_EQ(child->GetComponents<UIDepth>().size(), 1u);

    UIDepth::RemoveDepth(child);
    // The removal is checked after a frame has run; the canvas has to go along with the depth.
    Frame();
    EXPECT_EQ(child->GetComponent<UIDepth>(), nullptr);
    EXPECT_EQ(child->GetComponent<engine::Canvas>(), nullptr);
    UIDepth::RemoveDepth(child);  // nothing left to remove: still re-bases, no fault
}

}  // namespace
