#pragma once

#include "engine/ui/events/UiEvent.h"
#include "engine/ui/widgets/Selectable.h"

namespace engine {

// A selectable that raises `onClick` when clicked while interactable.
class Button : public Selectable, public PointerClickHandler {
    CORVANE_COMPONENT("Button")

  public:
    UiEvent<> onClick;
    void OnPointerClick(PointerEventData& e) override;
};

}  // namespace engine
