/*
 * Registers the button with the selectable's fields plus `onClick`, and turns a pointer click into
 * that event, dropping clicks that come while the button is not interactable.
 */
#include "engine/ui/widgets/Button.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/UiComponents.h"

namespace engine {
namespace {

std::vector<ComponentField> ButtonFields() {
    std::vector<ComponentField> f = Selectable::Fields<Button>();
    f.push_back(ListenerField("onClick", &Button::onClick));
    return f;
}

}  // namespace

void detail::RegisterButton() {
    ComponentRegistry::Register<Button>(ButtonFields());
}

void Button::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) {
        onClick.Invoke();
    }
}

}  // namespace engine
