#pragma once

#include "engine/core/Object.h"
#include "engine/math/Vector.h"

namespace engine {

class SceneObject;

// What a pointer event carries to its handlers.
struct PointerEventData {
    int pointerId = 0;
    Vec2 position;             // screen pixels, from the bottom-left
    Vec2 delta;                // movement since the previous event of this pointer
    Vec2 pressPosition;        // where the press began
    Vec2 scrollDelta;          // Scroll: wheel steps
    Ref<SceneObject> hit;      // the hit-test target under the pointer
    Ref<SceneObject> pressed;  // the object that took the press
    bool dragging = false;
    bool eligibleForClick = false;
    // A handler may mark the event used; later handlers on the same object still see it.
    bool used = false;
};

// Handler interfaces: a component implementing one receives that event when its object is
// the first, going up from the hit-test target, with an enabled component implementing it.
// Every such component on that object receives it.
struct PointerDownHandler {
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
// Up goes to the object that took the press, wherever the pointer is released.
struct PointerUpHandler {
    virtual ~PointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
// Click: press and release on the same object, with no drag between.
//
// A click handler may take clicks on part of its object only (a text label takes clicks
// on its link spans): where TakesClickAt answers false the handler is passed over, and
// the click goes on up the hierarchy to the next object with a click handler that takes
// it (the button the label sits in). The press decides the click's target this way, and
// the release must find the same target at its own point for the click to happen.
struct PointerClickHandler {
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
    virtual bool TakesClickAt(Vec2 screenPoint) {
        (void)screenPoint;
        return true;
    }
};
// Enter and exit go to every object with a handler along the hit target's ancestors that
// the pointer newly covers or has left.
struct PointerEnterHandler {
    virtual ~PointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
struct PointerExitHandler {
    virtual ~PointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
// Dragging starts once a held pointer has moved past the drag threshold; begin, drag and
// end all go to the object found for begin-drag (or drag) from the pressed target.
struct BeginDragHandler {
    virtual ~BeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct DragHandler {
    virtual ~DragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
struct EndDragHandler {
    virtual ~EndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
struct ScrollHandler {
    virtual ~ScrollHandler() = default;
    virtual void OnScroll(PointerEventData& e) = 0;
};
// The selected object (the last one pressed that can be selected) loses the selection.
struct DeselectHandler {
    virtual ~DeselectHandler() = default;
    virtual void OnDeselect() = 0;
};

}  // namespace engine
