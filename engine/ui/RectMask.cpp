/*
 * Finds the visible box for an object by walking up its ancestors and intersecting the bounding
 * boxes of the enabled masks. Passes tests a point against that box, and no box at all means
 * nothing is clipped.
 */
#include "engine/ui/RectMask.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"

namespace engine {

void detail::RegisterRectMask() {
    ComponentRegistry::Register<RectMask>();
}

void RectMask::OnCreate() {
    sceneObject()->AddComponent<LayoutRect>();
}

LayoutRect* RectMask::rect() const {
    return dynamic_cast<LayoutRect*>(transform());
}

std::optional<Rect> RectMask::ClipOf(const SceneObject* object) {
    std::optional<Rect> clip;
    for (const SceneObject* o = object; o != nullptr; o = o->parent()) {
        const RectMask* mask = o->GetComponent<RectMask>();
        if (mask == nullptr || !mask->enabled() || mask->rect() == nullptr) {
            continue;
        }
        // Inverted extremes let the first corner set all four bounds. The result is axis-aligned,
        // so a rotated mask clips to its bounding box.
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (const Vec3& c : mask->rect()->GetWorldCorners()) {
            x0 = std::min(x0, c.x);
            y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x);
            y1 = std::max(y1, c.y);
        }
        if (clip) {
            x0 = std::max(x0, clip->x);
            y0 = std::max(y0, clip->y);
            x1 = std::min(x1, clip->x + clip->width);
            y1 = std::min(y1, clip->y + clip->height);
        }
        // Disjoint masks, say 0 to 50 and 80 to 100, give x0 80 and x1 50; the clamp makes that an
        // empty box, not a negative width.
        clip = Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    }
    return clip;
}

bool RectMask::Passes(const SceneObject* object, Vec2 screenPoint) {
    const std::optional<Rect> clip = ClipOf(object);
    return !clip || clip->Contains(screenPoint);
}

}  // namespace engine
