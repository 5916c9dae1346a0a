#pragma once

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/events/PointerEvents.h"
#include "engine/ui/events/UiEvent.h"

namespace engine {

class LayoutRect;

// Scrolls a content rectangle inside a viewport (usually masked by a RectMask) by
// dragging and by the wheel. The content moves by its anchored position; positions are
// measured in the viewport's local space.
//   Unrestricted  the content goes wherever it is dragged.
//   Elastic       dragged past an edge it follows less and less (rubber band) and
//                 springs back within about `elasticity` seconds once released.
//   Clamped       it never leaves the viewport's edges.
// With `inertia` a released content keeps its velocity, slowed by `decelerationRate`
// (the fraction of the velocity left after one second). All of it runs on game time.
class ScrollView : public Component,
                   public TemplateLinks,
                   public PointerDownHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler,
                   public ScrollHandler {
    CORVANE_COMPONENT("ScrollView")

  public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    Ref<LayoutRect> content;
    // Null: the scroll view's own rectangle.
    Ref<LayoutRect> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1;
    // Raised with the normalised position whenever the content moves.
    UiEvent<Vec2> onValueChanged;

    Vec2 velocity() const { return velocity_; }
    void StopMovement() { velocity_ = {}; }
    bool dragging() const { return dragging_; }

    // 0 shows the content's left (bottom) edge, 1 its right (top) edge. Setting moves
    // the content at once.
    Vec2 normalizedPosition() const;
    void SetNormalizedPosition(Vec2 position);
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    void SetHorizontalNormalizedPosition(float value);
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetVerticalNormalizedPosition(float value);

    LayoutRect* viewRect() const;

    void OnCreate() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;
    void OnLateFrame() override;

  private:
    struct Bounds {
        Vec2 min, max;
        Vec2 size() const { return max - min; }
    };
    // The content's box in viewport space, at least the viewport's size (grown around
    // the content's pivot), and the viewport's box.
    Bounds ContentBounds() const;
    Bounds ViewBounds() const;
    // How far the content moved by `delta` must move back to lie within the viewport.
    Vec2 Offset(Vec2 delta) const;
    void SetContentPosition(Vec2 position);
    bool PointerToView(Vec2 screen, Vec2& local) const;

    bool dragging_ = false;
    Vec2 pointerStart_;
    Vec2 contentStart_;
    Vec2 velocity_;
    Vec2 previousPosition_;
    Vec2 springVelocity_;
    bool havePrevious_ = false;
};

}  // namespace engine
