#pragma once

#include <string>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/events/EventSystem.h"

// Gives a panel its own canvas order and keeps everything that draws outside the UI
// below it (sprites, quads, particle emitters) in step: whenever `order` changes, the
// difference is added to the sorting orders of the renderers below, down to the next
// nested depth. A root depth also shifts the nested depths, which apply the shift to
// their own renderers a frame later.
class UIDepth : public engine::Component {
    CORVANE_COMPONENT("UIDepth")

  public:
    int order = 0;
    // The sorting layer given to every canvas and renderer a depth touches.
    static inline std::string layername = "Default";
    int old_order = 0;  // the order already applied
    bool is_root = false;
    engine::Ref<engine::Canvas> canvas;
    engine::Ref<engine::CanvasHitTester> raycaster;

    // Applies the pending shift (order - old_order).
    void SetOrder();

    // Gets or adds the object's depth, sets its order and makes it a root; the shift is
    // applied at its next start or frame.
    static UIDepth* AddDepth(engine::SceneObject* object, int order);
    static void AddAndSetDepth(engine::SceneObject* object, int order);
    // Re-bases `trans` on the nearest depth above it: a depth of its own gets that
    // depth's order added (applied at its next frame); otherwise every active renderer in
    // and below `trans` does. Relative: calling it twice adds twice.
    static void SetOrderToParent(engine::Transform* trans);
    // Destroys the object's depth, hit tester and canvas (each at the end of the frame),
    // then re-bases the object on the depth above it.
    static void RemoveDepth(engine::SceneObject* object);

    void OnCreate() override;
    void OnStart() override { SetOrder(); }
    void OnFrame() override;
};
