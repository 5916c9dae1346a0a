#pragma once

#include <optional>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

class LayoutRect;

// Clips what lies below its object to its rectangle: graphics outside it are not drawn
// there and pointer events there do not reach them (a scroll view's viewport).
class RectMask : public Component {
    CORVANE_COMPONENT("RectMask")

  public:
    void OnCreate() override;
    LayoutRect* rect() const;

    // The screen-space box the enabled masks on and above `object` leave visible
    // (their rectangles' bounding boxes intersected); nothing when no mask applies.
    static std::optional<Rect> ClipOf(const SceneObject* object);
    // False when a mask on or above `object` hides the point.
    static bool Passes(const SceneObject* object, Vec2 screenPoint);
};

}  // namespace engine
