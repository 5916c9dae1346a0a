/*
 * Forwards each pointer event an object receives to a UiEvent chosen by kind. Handler searches
 * look at a component's type, not its listeners, so an enabled trigger ends the upward search for
 * all nine kinds even with no entries. Placed on a label inside a button, it takes the button's
 * clicks. It has no deselect handler, so it does not make its object selectable.
 */
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/events/PointerEvents.h"
#include "engine/ui/events/UiEvent.h"

namespace engine {

// Receives every pointer event of its object. Each kind has an engine event (configured
// entries from templates, run-time listeners from code); a subclass may override a kind's
// handler to do its own thing instead.
class EventTrigger : public Component,
                     public PointerDownHandler,
                     public PointerUpHandler,
                     public PointerClickHandler,
                     public PointerEnterHandler,
                     public PointerExitHandler,
                     public BeginDragHandler,
                     public DragHandler,
                     public EndDragHandler,
                     public ScrollHandler {
    CORVANE_COMPONENT("EventTrigger")

  public:
    // Values index entries_ and the name table in EventTrigger.cpp, so a new kind goes before
    // Count and needs a name at the same position there.
    enum class Kind { Down, Up, Click, Enter, Exit, BeginDrag, Drag, EndDrag, Scroll, Count };

    UiEvent<PointerEventData&>& entry(Kind kind) { return entries_[static_cast<int>(kind)]; }
    const UiEvent<PointerEventData&>& entry(Kind kind) const {
        return entries_[static_cast<int>(kind)];
    }

    // The data is passed on by reference, so a change a listener makes, such as setting `used`,
    // reaches the handlers called after it.
    void OnPointerDown(PointerEventData& e) override { entry(Kind::Down).Invoke(e); }
    void OnPointerUp(PointerEventData& e) override { entry(Kind::Up).Invoke(e); }
    void OnPointerClick(PointerEventData& e) override { entry(Kind::Click).Invoke(e); }
    void OnPointerEnter(PointerEventData& e) override { entry(Kind::Enter).Invoke(e); }
    void OnPointerExit(PointerEventData& e) override { entry(Kind::Exit).Invoke(e); }
    void OnBeginDrag(PointerEventData& e) override { entry(Kind::BeginDrag).Invoke(e); }
    void OnDrag(PointerEventData& e) override { entry(Kind::Drag).Invoke(e); }
    void OnEndDrag(PointerEventData& e) override { entry(Kind::EndDrag).Invoke(e); }
    void OnScroll(PointerEventData& e) override { entry(Kind::Scroll).Invoke(e); }

  private:
    UiEvent<PointerEventData&> entries_[static_cast<int>(Kind::Count)];
};

}  // namespace engine
