/*
 * Carries a change of `order` into the canvas and renderers of a panel. The canvas takes the
 * absolute order, while renderers move by the difference from `old_order` and so keep the offsets
 * between them. AddDepth only writes to the component, and OnStart or OnFrame later leads to
 * SetOrder, which does the arithmetic and records the order as applied.
 */
#include "host/ui/UIDepth.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/render/Renderers.h"

CORVANE_REGISTER_COMPONENT(UIDepth, engine::Field("order", &UIDepth::order));

namespace {

void Shift(engine::Renderer& renderer, int delta) {
    renderer.sortingLayerName = UIDepth::layername;
    renderer.sortingOrder += delta;
}

// The renderers below `object`, not entering objects with a depth of their own.
void ShiftBelow(engine::SceneObject& object, int delta) {
    // Under a root, a nested depth applies the same shift to its own renderers, so entering its
    // subtree here would count it twice.
    for (engine::SceneObject* child : object.children()) {
        if (child->GetComponent<UIDepth>() != nullptr) {
            continue;
        }
        if (auto* renderer = child->GetComponent<engine::Renderer>()) {
            Shift(*renderer, delta);
        }
        ShiftBelow(*child, delta);
    }
}

}  // namespace

void UIDepth::OnCreate() {
    engine::SceneObject* o = sceneObject();
    auto* c = o->GetComponent<engine::Canvas>();
    canvas = c != nullptr ? c : o->AddComponent<engine::Canvas>();
    auto* r = o->GetComponent<engine::CanvasHitTester>();
    raycaster = r != nullptr ? r : o->AddComponent<engine::CanvasHitTester>();
}

void UIDepth::OnFrame() {
    if (order != old_order) {
        SetOrder();
    }
}

void UIDepth::SetOrder() {
    // With old_order 10 and order 25 the delta is 15: a renderer at 13 goes to 28, and the canvas
    // is set to 25.
    const int delta = order - old_order;
    if (engine::Canvas* c = canvas.Get()) {
        c->sortingLayerName = layername;
        c->overrideSorting = true;
        c->sortingOrder = order;
    }
    engine::SceneObject* o = sceneObject();
    if (auto* renderer = o->GetComponent<engine::Renderer>()) {
        Shift(*renderer, delta);
    }
    ShiftBelow(*o, delta);
    if (is_root) {
        for (UIDepth* nested : o->GetComponentsInChildren<UIDepth>(true)) {
            // Were this depth included, its order would grow after the canvas took it, and
            // old_order would record a shift no renderer got.
            if (nested != this) {
                nested->order += delta;
            }
        }
    }
    old_order = order;
}

UIDepth* UIDepth::AddDepth(engine::SceneObject* object, int order) {
    if (object == nullptr) {
        return nullptr;
    }
    UIDepth* depth = object->GetComponent<UIDepth>();
    if (depth == nullptr) {
        depth = object->AddComponent<UIDepth>();
    }
    if (depth != nullptr) {
        depth->order = order;
        depth->is_root = true;
    }
    return depth;
}

// An order of 5 below a depth of 100 becomes 105. AddDepth assigns 5 afresh, so repeating the call
// gives 105 again.
void UIDepth::AddAndSetDepth(engine::SceneObject* object, int order) {
    if (AddDepth(object, order) != nullptr) {
        SetOrderToParent(object->transform());
    }
}

void UIDepth::SetOrderToParent(engine::Transform* trans) {
    if (trans == nullptr) {
        return;
    }
    UIDepth* parent = nullptr;
    // The search starts at the parent, so an object's own depth is never taken for the one above
    // it.
    for (engine::SceneObject* o = trans->sceneObject()->parent(); o != nullptr; o = o->parent()) {
        if ((parent = o->GetComponent<UIDepth>()) != nullptr) {
            break;
        }
    }
    if (parent == nullptr) {
        return;
    }
    if (auto* own = trans->GetComponent<UIDepth>()) {
        own->order += parent->order;
        return;
    }
    for (engine::Renderer* renderer : engine::RenderersIn(trans->sceneObject(), false)) {
        if (renderer->isActiveAndEnabled()) {
            renderer->sortingLayerName = layername;
            renderer->sortingOrder = parent->order + renderer->sortingOrder;
        }
    }
}

void UIDepth::RemoveDepth(engine::SceneObject* object) {
    if (object == nullptr) {
        return;
    }
    // Destruction takes effect at the end of the frame, so the re-basing below still
    // finds the departing depth and adds to it alone; the renderers keep their orders.
    engine::Destroy(object->GetComponent<UIDepth>());
    engine::Destroy(object->GetComponent<engine::CanvasHitTester>());
    engine::Destroy(object->GetComponent<engine::Canvas>());
    SetOrderToParent(object->transform());
}
