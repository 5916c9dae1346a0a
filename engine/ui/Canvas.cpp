/*
 * Keeps the list of existing canvases, finds the canvas that governs an object, and fits top-level
 * canvases to the screen. Of walks up the parents, and the parent, root and sorting lookups are
 * all built on it, so a disabled canvas is invisible to them as an ancestor. FitToScreen takes its
 * scale from ScaleFor.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiFields.h"

namespace engine {
namespace {

std::vector<Canvas*>& Registry() {
    static std::vector<Canvas*> all;
    return all;
}

}  // namespace

void detail::RegisterCanvas() {
    ComponentRegistry::Register<Canvas>(
        {Field("sortingLayerName", &Canvas::sortingLayerName),
         Field("sortingOrder", &Canvas::sortingOrder),
         Field("overrideSorting", &Canvas::overrideSorting),
         EnumField("scaleMode", &Canvas::scaleMode, {"ConstantPixelSize", "ScaleWithScreenSize"}),
         Field("scaleFactor", &Canvas::scaleFactor),
         Vec2Field("referenceResolution", &Canvas::referenceResolution),
         Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)});
}

Canvas::Canvas() {
    Registry().push_back(this);
}

Canvas::~Canvas() {
    std::erase(Registry(), this);
}

void Canvas::OnCreate() {
    sceneObject()->AddComponent<LayoutRect>();
}

void Canvas::OnDestroyed() {
    // The destructor erases too; erasing an absent entry does nothing, so both may run. Erasing
    // here drops the canvas from All() even if its memory is freed later.
    std::erase(Registry(), this);
}

const std::vector<Canvas*>& Canvas::All() {
    // This is the live list, so creating or destroying a canvas while looping over it invalidates
    // the iterators.
    return Registry();
}

LayoutRect* Canvas::rect() const {
    return dynamic_cast<LayoutRect*>(transform());
}

Canvas* Canvas::Of(const SceneObject* object) {
    for (const SceneObject* o = object; o != nullptr; o = o->parent()) {
        for (Canvas* c : o->GetComponents<Canvas>()) {
            if (c->enabled()) {
                return c;
            }
        }
    }
    return nullptr;
}

Canvas* Canvas::parentCanvas() const {
    const SceneObject* object = sceneObject();
    // The search starts one object up, so another canvas on the same object is not taken as the
    // parent.
    return object != nullptr ? Of(object->parent()) : nullptr;
}

Canvas* Canvas::rootCanvas() {
    Canvas* c = this;
    while (Canvas* p = c->parentCanvas()) {
        c = p;
    }
    return c;
}

int Canvas::effectiveSortingLayer() const {
    const Canvas* c = this;
    // Stops at the first canvas that overrides sorting, or at the topmost one. The layer names of
    // the canvases passed on the way are ignored.
    while (!c->overrideSorting) {
        const Canvas* p = c->parentCanvas();
        if (p == nullptr) {
            break;
        }
        c = p;
    }
    return SortingLayers::IndexOf(c->sortingLayerName);
}

int Canvas::effectiveSortingOrder() const {
    const Canvas* c = this;
    // The same walk as in effectiveSortingLayer; the two must stay alike so that layer and order
    // come from the same canvas.
    while (!c->overrideSorting) {
        const Canvas* p = c->parentCanvas();
        if (p == nullptr) {
            break;
        }
        c = p;
    }
    return c->sortingOrder;
}

float Canvas::ScaleFor(Vec2 screen) const {
    if (scaleMode == ScaleMode::ConstantPixelSize) {
        // FitToScreen divides by the result, so zero or a negative factor falls back to 1.
        return scaleFactor > 0 ? scaleFactor : 1;
    }
    // Keeps zero out of the divisions and logarithms below.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 ||
        screen.y <= 0) {
        return 1;
    }
    const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    const float w = std::log2(screen.x / referenceResolution.x);
    const float h = std::log2(screen.y / referenceResolution.y);
    // Blending the logarithms makes doubling and halving cancel. For a reference of 1280 by 720
    // and a screen of 2560 by 360, w is 1 and h is -1, so a match of 0.5 gives a scale of 1.
    return std::exp2(w + (h - w) * match);
}

void Canvas::FitToScreen(Vec2 screen) {
    LayoutRect* r = rect();
    if (r == nullptr || !isRootCanvas()) {
        return;
    }
    const float scale = ScaleFor(screen);
    // The size is in UI units, and the local scale set below brings it back to pixels: a 2560 by
    // 1440 screen at scale 2 gives 1280 by 720.
    const Vec2 size{screen.x / scale, screen.y / scale};
    const Vec2 centre{screen.x / 2, screen.y / 2};
    if (r->anchorMin() != Vec2{} || r->anchorMax() != Vec2{}) {
        r->SetAnchorMin({});
        r->SetAnchorMax({});
    }
    if (r->pivot() != Vec2{0.5f, 0.5f}) {
        r->SetPivot({0.5f, 0.5f});
    }
    if (r->sizeDelta() != size) {
        r->SetSizeDelta(size);
    }
    if (r->localScale() != Vec3{scale, scale, 1}) {
        r->SetLocalScale({scale, scale, 1});
    }
    if (r->localEulerAngles() != Vec3{}) {
        r->SetLocalEulerAngles({});
    }
    const Vec3 at{centre.x, centre.y, 0};
    // A top-level canvas may still sit below an object without a canvas; its local position is
    // then left alone, since it counts from that parent.
    if (r->parent() == nullptr && r->localPosition() != at) {
        r->SetLocalPosition(at);
    }
}

}  // namespace engine
