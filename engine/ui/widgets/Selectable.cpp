/*
 * Turns pointer events into a tint on the widget's graphic. The handlers record hover and press as
 * two flags; the state is not stored but worked out from those flags and IsInteractable() at each
 * transition. A subclass that overrides a handler must call the base version too, or the flags
 * miss that event.
 */
#include "engine/ui/widgets/Selectable.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/InteractionGroup.h"

namespace engine {

void Selectable::SetInteractable(bool interactable) {
    interactable_ = interactable;
    ApplyTransition();
}

bool Selectable::IsInteractable() const {
    return interactable_ && isActiveAndEnabled() &&
           InteractionGroup::AllowsInteraction(sceneObject());
}

Selectable::State Selectable::state() const {
    // Disabled outranks Pressed and Pressed outranks Highlighted, so a widget that becomes
    // unusable while held down reads Disabled.
    if (!IsInteractable()) {
        return State::Disabled;
    }
    if (pressed_) {
        return State::Pressed;
    }
    return hovered_ ? State::Highlighted : State::Normal;
}

void Selectable::ApplyTransition() {
    Graphic* g = targetGraphic.Get();
    if (g == nullptr) {
        return;
    }
    switch (state()) {
        case State::Normal:
            g->SetTint(colors.normal);
            break;
        case State::Highlighted:
            g->SetTint(colors.highlighted);
            break;
        case State::Pressed:
            g->SetTint(colors.pressed);
            break;
        case State::Disabled:
            g->SetTint(colors.disabled);
            break;
    }
}

void Selectable::OnCreate() {
    RunLinks();
    if (!targetGraphic) {
        targetGraphic = Ref<Graphic>(GetComponent<Graphic>());
    }
}

void Selectable::OnPointerDown(PointerEventData&) {
    // A press that begins while unusable is not recorded, so becoming usable before the release
    // does not make it Pressed.
    pressed_ = IsInteractable();
    ApplyTransition();
}

void Selectable::OnPointerUp(PointerEventData&) {
    pressed_ = false;
    ApplyTransition();
}

void Selectable::OnPointerEnter(PointerEventData&) {
    hovered_ = true;
    ApplyTransition();
}

void Selectable::OnPointerExit(PointerEventData&) {
    hovered_ = false;
    ApplyTransition();
}

}  // namespace engine
